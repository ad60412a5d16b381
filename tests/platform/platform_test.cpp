#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <wayland-server.h>

#include <atomic>
#include <thread>

#include "platform/lock.h"
#include "platform/lock_notice.h"
#include "platform/platform.h"
#include "platform/session.h"

#include <unistd.h>

extern "C" const wl_interface zwp_keyboard_shortcuts_inhibit_manager_v1_interface;

namespace {

// A compositor of a few lines in a thread of its own, with or without the
// shortcuts-inhibit global, on a socket in a folder of the test's own.
class FakeCompositor {
public:
    explicit FakeCompositor(bool inhibitor) : display_(wl_display_create())
    {
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        socket_ = wl_display_add_socket_auto(display_);
        if (inhibitor)
            wl_global_create(display_, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1, nullptr, Bind);
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(display_);
            }
        });
    }
    ~FakeCompositor()
    {
        stop_ = true;
        thread_.join();
        // A client whose hang-up was not dispatched yet is still the server's.
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
    }
    QByteArray Socket() const { return socket_ ? QByteArray(socket_) : QByteArray(); }

private:
    static void Bind(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
    {
        wl_resource_create(client, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, int(version), id);
    }

    QTemporaryDir runtime_;
    wl_display* display_;
    const char* socket_ = nullptr;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    // In a Wayland session the program is a Wayland client, also where the
    // compositor cannot hold its shortcuts (weston), whose XWayland would
    // leave the main window unshown: the parent is told there; a name left
    // from another session, or the user's own choice, changes nothing.
    void platformChoice_data()
    {
        QTest::addColumn<QString>("compositor");  // "inhibits", "plain", "gone" or none
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<bool>("cannotHold");
        QTest::newRow("a compositor that can hold its keys")
            << "inhibits" << QByteArray(":0") << QByteArray() << QByteArray("wayland;xcb") << false;
        QTest::newRow("the same without XWayland")
            << "inhibits" << QByteArray() << QByteArray() << QByteArray("wayland;xcb") << false;
        QTest::newRow("one that cannot, with XWayland")
            << "plain" << QByteArray(":0") << QByteArray() << QByteArray("wayland;xcb") << true;
        QTest::newRow("one that cannot, alone")
            << "plain" << QByteArray() << QByteArray() << QByteArray("wayland;xcb") << true;
        QTest::newRow("a socket nobody serves") << "gone" << QByteArray(":0") << QByteArray() << QByteArray() << false;
        QTest::newRow("the user's own choice")
            << "plain" << QByteArray(":0") << QByteArray("wayland") << QByteArray("wayland") << false;
        QTest::newRow("X11 alone") << QString() << QByteArray(":0") << QByteArray() << QByteArray() << false;
    }

    void platformChoice()
    {
        QFETCH(QString, compositor);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, cannotHold);
        const char* names[] = {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
                               "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"};
        QByteArray saved[5];
        for (int i = 0; i < 5; ++i)
            saved[i] = qgetenv(names[i]);
        QByteArray got, buffers;
        bool gotCannotHold = false;
        qunsetenv(names[4]);
        {
            std::unique_ptr<FakeCompositor> server;
            QByteArray socket;
            if (!compositor.isEmpty()) {
                server = std::make_unique<FakeCompositor>(compositor == QLatin1String("inhibits"));
                socket = server->Socket();
                QVERIFY(!socket.isEmpty());
                if (compositor == QLatin1String("gone"))
                    socket += "-gone";
            }
            const QByteArray values[] = {socket, display, platform};
            for (int i = 0; i < 3; ++i)
                values[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], values[i]);
            platform::ChoosePlatform();
            got = qgetenv("QT_QPA_PLATFORM");
            buffers = qgetenv(names[4]);
            gotCannotHold = platform::CompositorCannotHoldKeys();
        }
        for (int i = 0; i < 5; ++i)
            saved[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
        QCOMPARE(got, chosen);
        // A Wayland client of ours draws into shared memory, never with EGL.
        QCOMPARE(buffers, chosen.startsWith("wayland;") ? QByteArray("none") : QByteArray());
        QCOMPARE(gotCannotHold, cannotHold);
    }

    // The parent's notice lies across the top of the backdrop, says why and
    // what to do, and a child can neither focus it nor click it away: a click
    // on it lands on whatever is beneath.
    void noticeCannotBeActedOn()
    {
        QWidget backdrop;
        backdrop.resize(1920, 1080);
        auto* beneath = new QPushButton(&backdrop);
        beneath->setGeometry(0, 0, 1920, 300);
        QSignalSpy clicks(beneath, &QPushButton::clicked);
        auto* notice = new platform::LockNotice(&backdrop, nullptr);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(!notice->isVisible());
        notice->Show(platform::LockNotice::Why::Refused);
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().contains(QLatin1String("cannot hold the keyboard")));
        QVERIFY(notice->geometry().bottom() < 150);
        QCOMPARE(notice->geometry().center().x(), backdrop.rect().center().x());
        QCOMPARE(notice->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(backdrop.windowHandle(), Qt::LeftButton, {}, notice->geometry().center());
        QCOMPARE(clicks.count(), 1);
        QVERIFY(notice->isVisible());
        QTest::keyClick(&backdrop, Qt::Key_Escape);
        QVERIFY(notice->isVisible());
        // A screen that changes keeps it across the top.
        backdrop.resize(1024, 600);
        QTRY_COMPARE(notice->geometry().center().x(), backdrop.rect().center().x());
    }

    // The launcher's word counts only where it names the program's parent,
    // and that parent is the compositor the program is a client of.
    void sessionClaimChecked_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<long>("parent");
        QTest::addColumn<long>("compositor");
        QTest::addColumn<bool>("inSession");
        QTest::newRow("cage started by the launcher") << "4242" << 4242L << 4242L << true;
        QTest::newRow("no word") << "" << 4242L << 4242L << false;
        QTest::newRow("inherited: another parent") << "4242" << 5151L << 5151L << false;
        QTest::newRow("another compositor (nested)") << "4242" << 4242L << 6161L << false;
        QTest::newRow("no compositor") << "4242" << 4242L << 0L << false;
        QTest::newRow("not a number") << "cage" << 4242L << 4242L << false;
        QTest::newRow("a number and more") << "4242x" << 4242L << 4242L << false;
        QTest::newRow("init") << "1" << 1L << 1L << false;
    }
    void sessionClaimChecked()
    {
        QFETCH(QString, marker);
        QFETCH(long, parent);
        QFETCH(long, compositor);
        QFETCH(bool, inSession);
        const QByteArray word = marker.toLatin1();
        QCOMPARE(
            platform::SessionVouched(std::string_view(word.constData(), std::size_t(word.size())), parent, compositor),
            inSession);
    }

    // The same with real processes: this test is the probe's parent and
    // serves it the compositor.
    void sessionClaimInAProgram_data()
    {
        QTest::addColumn<QString>("marker");  // "parent" for this process's id
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<bool>("inSession");
        QTest::newRow("the launcher's word, its parent the compositor") << "parent" << true << true;
        QTest::newRow("a word left from another session") << "1" << true << false;
        QTest::newRow("no compositor") << "parent" << false << false;
        QTest::newRow("an ordinary start") << "" << true << false;
    }
    void sessionClaimInAProgram()
    {
        QFETCH(QString, marker);
        QFETCH(bool, compositor);
        QFETCH(bool, inSession);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        FakeCompositor server(false);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QUIBBET_SESSION"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!marker.isEmpty())
            env.insert(QStringLiteral("QUIBBET_SESSION"),
                       marker == QLatin1String("parent") ? QString::number(getpid()) : marker);
        if (compositor)
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(server.Socket()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session-probe")});
        const bool finished = probe.waitForFinished(10000);
        runtime.isEmpty() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
        QVERIFY(finished);
        QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray(inSession ? "1" : "0"));
    }

    void noticeSaysHowToAllow_data()
    {
        QTest::addColumn<int>("why");
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<bool>("session");
        QTest::addColumn<QString>("says");
        QTest::newRow("a desktop with no way")
            << int(platform::LockNotice::Why::NoWayOnThisDesktop) << false << false << "GNOME, KDE Plasma and sway do";
        QTest::newRow("GNOME refused") << int(platform::LockNotice::Why::Refused) << true << false
                                       << "choose \"Allow\"";
        QTest::newRow("another desktop refused")
            << int(platform::LockNotice::Why::Refused) << false << false << "in the desktop's settings";
        QTest::newRow("the session offered") << int(platform::LockNotice::Why::NoWayOnThisDesktop) << false << true
                                             << "choose the \"Quibbet\" session at the login screen";
    }

    void noticeSaysHowToAllow()
    {
        QFETCH(int, why);
        QFETCH(bool, gnome);
        QFETCH(bool, session);
        QFETCH(QString, says);
        const QString text = platform::LockNotice::Text(platform::LockNotice::Why(why), gnome, session);
        QVERIFY2(text.contains(says), qPrintable(text));
        // Named only where the login screen offers it.
        QCOMPARE(text.contains(QLatin1String("login screen")), session);
        QVERIFY(text.startsWith(QLatin1String("Quibbet cannot hold the keyboard here")));
    }

    // A window manager that undoes every repair at once gets a burst of
    // repairs, then fewer and fewer; a quiet spell gives the full burst back.
    void repairsAreBounded()
    {
        platform::RepairBudget budget;
        qint64 now = 100000;
        int inFirstSecond = 0;
        for (; now < 101000; ++now)
            if (budget.WaitMs(now) == 0) {
                budget.Spend(now);
                ++inFirstSecond;
            }
        QCOMPARE(inFirstSecond, platform::RepairBudget::kBurst);
        int inNextTenSeconds = 0;
        for (; now < 111000; ++now)
            if (budget.WaitMs(now) == 0) {
                budget.Spend(now);
                ++inNextTenSeconds;
            }
        QVERIFY2(inNextTenSeconds <= 4 * platform::RepairBudget::kBurst, qPrintable(QString::number(inNextTenSeconds)));
        QVERIFY(inNextTenSeconds >= platform::RepairBudget::kBurst);

        now += 60000;
        int afterQuiet = 0;
        for (const qint64 end = now + 1000; now < end; ++now)
            if (budget.WaitMs(now) == 0) {
                budget.Spend(now);
                ++afterQuiet;
            }
        QCOMPARE(afterQuiet, platform::RepairBudget::kBurst);
    }
};

// Run as "platform_test --session-probe": prints 1 where the program would
// believe it is in the login screen's session, else 0.
int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--session-probe") == 0) {
        std::printf("%d\n", platform::InKioskSession() ? 1 : 0);
        return 0;
    }
    QApplication app(argc, argv);
    PlatformTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "platform_test.moc"
