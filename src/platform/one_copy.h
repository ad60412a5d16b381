#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

namespace platform {

// One copy of the program per display: a second start (a double-click on the
// menu entry) would put a second backdrop and main window over the first and
// need Close twice. On X11 the running copy owns an X selection; on Wayland,
// where clients share no such thing, a socket name in the abstract namespace,
// one per user and compositor. Either goes by itself when the copy ends, so
// nothing is written anywhere. Elsewhere every copy counts as the only one.
class OneCopy : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    OneCopy();
    ~OneCopy() override;

    // True when no other copy runs on this display; this one is then the one.
    bool Claim();
    // Asks the copy that runs to bring its main window forward.
    void HandOver();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // Another start asked for the main window.
    void Wanted();

private:
    std::uint32_t atom_ = 0;
    std::uint32_t window_ = 0;  // ours, while we own the selection
    std::uint32_t owner_ = 0;   // the running copy's, when it is not us

    bool ClaimName();
    void HandOverByName();
    int listener_ = -1;       // ours, while we hold the name
    bool nameTaken_ = false;  // the running copy holds it
};

}  // namespace platform
