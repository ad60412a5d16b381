#include "platform/screensaver_dbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QtGlobal>

namespace platform {

ScreenSaverInhibitor::ScreenSaverInhibitor() = default;

ScreenSaverInhibitor::~ScreenSaverInhibitor() { Release(); }

// The bus the session named, or the one systemd's user manager keeps in the
// runtime folder; asking for the session bus without either would have the
// D-Bus library start one of its own.
bool ScreenSaverInhibitor::BusThere() const
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

void ScreenSaverInhibitor::Hold()
{
    wanted_ = true;
    if (asking_ || cookie_ || !BusThere())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kService), QStringLiteral("Inhibit"));
    call << QStringLiteral("Quibbet") << QStringLiteral("Flash cards advance by themselves");
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        const QDBusPendingReply<std::uint32_t> reply = *answer;
        answer->deleteLater();
        Answered(reply.isValid() ? std::optional<std::uint32_t>(reply.value()) : std::nullopt);
    });
}

// Let go meanwhile: the cookie goes straight back.
void ScreenSaverInhibitor::Answered(std::optional<std::uint32_t> cookie)
{
    asking_ = false;
    if (!cookie)
        return;
    if (wanted_)
        cookie_ = cookie;
    else
        UnInhibit(*cookie);
}

void ScreenSaverInhibitor::Release()
{
    wanted_ = false;
    if (cookie_) {
        UnInhibit(*cookie_);
        cookie_.reset();
    }
}

void ScreenSaverInhibitor::UnInhibit(std::uint32_t cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kService), QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusConnection::sessionBus().send(call);
}

}  // namespace platform
