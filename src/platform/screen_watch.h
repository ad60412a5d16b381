#pragma once

#include <QMetaObject>
#include <QObject>

namespace platform {

// Tells when the primary screen changes: another screen becomes the primary
// one, or its size or its area free of panels changes (a projector or a dock
// unplugged, another resolution chosen).
class PrimaryScreenWatch : public QObject {
    Q_OBJECT
public:
    explicit PrimaryScreenWatch(QObject* parent = nullptr);

signals:
    void Changed();

private:
    void Follow();

    QMetaObject::Connection geometry_;
    QMetaObject::Connection available_;
};

}  // namespace platform
