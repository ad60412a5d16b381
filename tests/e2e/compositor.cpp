#include "compositor.h"

#include "harness.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace e2e {

const Toplevel* Desk::Focused() const
{
    for (const Toplevel& v : views)
        if (v.focused)
            return &v;
    return nullptr;
}

QVector<Toplevel> Desk::OthersThan(qint64 pid) const
{
    QVector<Toplevel> others;
    for (const Toplevel& v : views)
        if (v.pid != pid)
            others << v;
    return others;
}

QString Desk::Describe() const
{
    QStringList lines{QStringLiteral("workspace %1").arg(workspace)};
    for (const Toplevel& v : views)
        lines << QStringLiteral("%1pid %2 %3 \"%4\" on %5 at %6,%7 %8x%9%10")
                     .arg(v.focused ? "* " : "  ")
                     .arg(v.pid)
                     .arg(v.app, v.title, v.output.isEmpty() ? v.workspace : v.output + '/' + v.workspace)
                     .arg(v.rect.x())
                     .arg(v.rect.y())
                     .arg(v.rect.width())
                     .arg(v.rect.height())
                     .arg(v.fullscreen ? " full-screen" : "");
    return lines.join('\n');
}

int LitPixels(const QImage& shot, QRect area, int above)
{
    const QImage part = shot.copy(area).convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    for (int y = 0; y < part.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
        for (int x = 0; x < part.width(); ++x)
            lit += qRed(line[x]) > above || qGreen(line[x]) > above || qBlue(line[x]) > above;
    }
    return lit;
}

namespace {

QStringList SplitCombo(const QString& combo) { return combo.split('+', Qt::SkipEmptyParts); }

// ---------------------------------------------------------------------------
// sway: keys through wtype (the virtual-keyboard protocol, so sway's bindings
// see them), clicks through a virtual pointer, state through its IPC, pixels
// through grim (screencopy).
class Sway : public Compositor {
public:
    bool Begin(QString* why)
    {
        // A headless sway has no keyboard or mouse: the seat offers its clients
        // a keyboard only while some keyboard exists, and each wtype run adds
        // one and takes it away again. One that stays for the whole run keeps
        // the program's keyboard, and its focus, from coming and going.
        keyboard_.start(QStringLiteral("wtype"), {"-s", "3600000"});
        if (!keyboard_.waitForStarted(5000))
            return *why = QStringLiteral("wtype did not start"), false;
        const QJsonArray outputs = Ipc("get_outputs").array();
        if (!outputs.isEmpty()) {
            output_ = Rect(outputs[0].toObject()["rect"].toObject());
            first_ = outputs[0].toObject()["name"].toString();
        }
        if (output_.isEmpty())
            return *why = QStringLiteral("sway names no output"), false;
        pointer_.setProgram(qEnvironmentVariable("E2E_WL_POINTER"));
        pointer_.setArguments({QString::number(output_.right() + 1), QString::number(output_.bottom() + 1)});
        pointer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pointer_.start();
        if (!pointer_.waitForStarted(5000) || !Answer("ready") || !Park())
            return *why = QStringLiteral("the virtual pointer did not come up"), false;
        return true;
    }
    ~Sway() override
    {
        for (QProcess* p : {&keyboard_, &pointer_}) {
            p->kill();
            p->waitForFinished(2000);
        }
    }

    QString Name() const override { return QStringLiteral("sway"); }
    QSize OutputSize() const override { return output_.size(); }

    bool Keys(const QString& combo) override
    {
        static const QHash<QString, QString> modifiers{
            {"super", "logo"}, {"shift", "shift"}, {"alt", "alt"}, {"ctrl", "ctrl"}};
        static const QHash<QString, QString> alone{{"super", "Super_L"}, {"alt", "Alt_L"}};
        const QStringList parts = SplitCombo(combo);
        QStringList args;
        if (parts.size() == 1 && alone.contains(parts[0])) {
            args << "-P" << alone[parts[0]] << "-p" << alone[parts[0]];
        } else {
            for (int i = 0; i < parts.size() - 1; ++i)
                args << "-M" << modifiers.value(parts[i], parts[i]);
            args << "-k" << parts.last();
            for (int i = parts.size() - 2; i >= 0; --i)
                args << "-m" << modifiers.value(parts[i], parts[i]);
        }
        int code = -1;
        Run(QStringLiteral("wtype"), args, 5000, &code);
        return code == 0;
    }

    bool Click(QPoint p) override
    {
        pointer_.write(QStringLiteral("click %1 %2\n").arg(p.x()).arg(p.y()).toUtf8());
        return Answer("ok") && Park();
    }

    void RestPointerAt(QPoint p) override
    {
        rest_ = p;
        Park();
    }

    std::optional<Desk> State() override
    {
        Desk desk;
        desk.output = output_;
        for (const auto& w : Ipc("get_workspaces").array())
            if (w.toObject()["focused"].toBool())
                desk.workspace = w.toObject()["name"].toString();
        for (const auto& o : Ipc("get_outputs").array())
            desk.outputs[o.toObject()["name"].toString()] = Rect(o.toObject()["rect"].toObject());
        const QJsonObject tree = Ipc("get_tree").object();
        if (tree.isEmpty())
            return std::nullopt;
        Walk(tree, QString(), QString(), desk.views);
        return desk;
    }

    QImage Screenshot() override
    {
        // PPM: no compression to wait for.
        return QImage::fromData(Run(QStringLiteral("grim"), {"-t", "ppm", "-"}, 10000), "PPM");
    }

    bool RefuseInhibitors() override
    {
        int code = -1;
        const QByteArray out = Run(QStringLiteral("swaymsg"),
                                   {"for_window [app_id=\"quibbet\"] shortcuts_inhibitor disable"}, 5000, &code);
        if (code != 0)
            qWarning("swaymsg for_window: status %d: %s", code, out.constData());
        return code == 0;
    }

    bool AddOutput(QSize size, QRect* placed) override
    {
        const auto before = State();
        if (!before)
            return false;
        int right = 0;
        for (const QRect& o : before->outputs)
            right = std::max(right, o.right() + 1);
        int code = -1;
        Run(QStringLiteral("swaymsg"), {"create_output"}, 5000, &code);
        const auto desk = State();
        if (code != 0 || !desk)
            return false;
        for (const QString& name : desk->outputs.keys())
            if (!before->outputs.contains(name)) {
                const QRect at(right, 0, size.width(), size.height());
                Run(QStringLiteral("swaymsg"),
                    {QStringLiteral("output %1 resolution %2x%3 position %4 0")
                         .arg(name)
                         .arg(size.width())
                         .arg(size.height())
                         .arg(at.x())},
                    5000, &code);
                if (code != 0)
                    return false;
                if (placed)
                    *placed = at;
                // The pointer's layout grows with it.
                pointer_.write(QStringLiteral("layout %1 %2\n").arg(at.right() + 1).arg(at.bottom() + 1).toUtf8());
                return Answer("ok");
            }
        return false;
    }

    bool RemoveOutput(int) override { return false; }

    bool SetScale(double scale) override
    {
        int code = -1;
        Run(QStringLiteral("swaymsg"), {QStringLiteral("output %1 scale %2").arg(first_).arg(scale)}, 5000, &code);
        if (code != 0)
            return false;
        // The layout, in logical pixels, shrinks or grows with it; the
        // pointer's places are taken within it.
        const auto desk = State();
        if (!desk)
            return false;
        QRect layout;
        for (const QRect& o : desk->outputs)
            layout |= o;
        pointer_.write(QStringLiteral("layout %1 %2\n").arg(layout.right() + 1).arg(layout.bottom() + 1).toUtf8());
        return Answer("ok");
    }

    QImage FirstOutputShot() override
    {
        return QImage::fromData(Run(QStringLiteral("grim"), {"-o", first_, "-t", "ppm", "-"}, 10000), "PPM");
    }

    bool FocusOutputAt(QPoint p) override
    {
        const auto desk = State();
        if (!desk)
            return false;
        for (auto o = desk->outputs.cbegin(); o != desk->outputs.cend(); ++o)
            if (o.value().contains(p)) {
                int code = -1;
                Run(QStringLiteral("swaymsg"), {"focus output " + o.key()}, 5000, &code);
                return code == 0;
            }
        return false;
    }

    void Tidy(qint64 pid) override
    {
        const auto desk = State();
        if (!desk)
            return;
        for (const Toplevel& v : desk->OthersThan(pid))
            Run(QStringLiteral("swaymsg"), {QStringLiteral("[pid=%1] kill").arg(v.pid)}, 5000);
        Run(QStringLiteral("swaymsg"), {"workspace number 1"}, 5000);
        Run(QStringLiteral("swaymsg"), {QStringLiteral("[pid=%1 title=\"Form1\"] fullscreen enable").arg(pid)}, 5000);
        Run(QStringLiteral("swaymsg"), {QStringLiteral("[pid=%1] focus").arg(pid)}, 5000);
    }

    bool GrantInhibitors() override
    {
        int enabled = -1, activated = -1;
        const QByteArray a =
            Run(QStringLiteral("swaymsg"), {"[app_id=\"quibbet\"] shortcuts_inhibitor enable"}, 5000, &enabled);
        const QByteArray b = Run(QStringLiteral("swaymsg"), {"seat - shortcuts_inhibitor activate"}, 5000, &activated);
        if (enabled != 0 || activated != 0)
            qWarning("swaymsg: %s %s", a.constData(), b.constData());
        return enabled == 0 && activated == 0;
    }

private:
    static QJsonDocument Ipc(const char* type)
    {
        return QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"), {"-r", "-t", QString::fromLatin1(type)}, 5000));
    }

    static QRect Rect(const QJsonObject& r)
    {
        return QRect(r["x"].toInt(), r["y"].toInt(), r["width"].toInt(), r["height"].toInt());
    }

    static void Walk(const QJsonObject& node, QString output, QString workspace, QVector<Toplevel>& views)
    {
        if (node["type"].toString() == "output")
            output = node["name"].toString();
        if (node["type"].toString() == "workspace")
            workspace = node["name"].toString();
        if (node.contains("shell")) {  // a window, not a container
            Toplevel v;
            v.pid = node["pid"].toInteger();
            v.app = node["app_id"].toString();
            if (v.app.isEmpty())
                v.app = node["window_properties"].toObject()["class"].toString();
            v.title = node["name"].toString();
            v.workspace = workspace;
            v.output = output;
            v.rect = Rect(node["rect"].toObject());
            v.fullscreen = node["fullscreen_mode"].toInt() != 0;
            v.focused = node["focused"].toBool();
            v.inhibitIdle = node["inhibit_idle"].toBool();
            views << v;
        }
        for (const char* key : {"nodes", "floating_nodes"})
            for (const auto& child : node[key].toArray())
                Walk(child.toObject(), output, workspace, views);
    }

    // The pointer is drawn into the screenshots, so it waits where the test
    // looks at nothing.
    bool Park()
    {
        const QPoint p = rest_.isNull() ? output_.bottomRight() : rest_;
        pointer_.write(QStringLiteral("move %1 %2\n").arg(p.x()).arg(p.y()).toUtf8());
        return Answer("ok");
    }

    bool Answer(const QByteArray& want)
    {
        QDeadlineTimer deadline(5000);
        while (!pointer_.canReadLine() && !deadline.hasExpired() && pointer_.state() == QProcess::Running)
            pointer_.waitForReadyRead(100);
        return pointer_.canReadLine() && pointer_.readLine().trimmed() == want;
    }

    QProcess keyboard_;
    QProcess pointer_;
    QRect output_;
    QString first_;
    QPoint rest_;
};

// ---------------------------------------------------------------------------
// mutter: keys and the pointer through its remote-desktop D-Bus service (a
// session lives as long as the D-Bus connection that made it, so it is held
// here); mutter alone shows no window list and, without PipeWire, no screen.
class Mutter : public Compositor {
public:
    bool Begin(QString* why)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return *why = QStringLiteral("no D-Bus session"), false;
        QDBusReply<QDBusObjectPath> session =
            bus.call(QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                                    "org.gnome.Mutter.RemoteDesktop", "CreateSession"));
        if (!session.isValid())
            return *why = "RemoteDesktop.CreateSession: " + session.error().message(), false;
        session_ = session.value().path();
        if (!Call("Start", {}))
            return *why = "RemoteDesktop.Session.Start: " + error_, false;
        // mutter makes its virtual keyboard on the first key, and a client
        // that is already up takes that key before it has a keyboard to hear
        // it with (measured: the first key was lost, the second arrived).
        if (!Keys("shift"))
            return *why = "RemoteDesktop.Session.NotifyKeyboardKeycode: " + error_, false;
        const QStringList size = qEnvironmentVariable("E2E_OUTPUT_SIZE", "1920x1080").split('x');
        output_ = QSize(size.value(0).toInt(), size.value(1).toInt());
        return true;
    }
    ~Mutter() override
    {
        if (!session_.isEmpty())
            Call("Stop", {});
    }

    QString Name() const override { return QStringLiteral("mutter"); }
    QSize OutputSize() const override { return output_; }

    bool Keys(const QString& combo) override
    {
        // Linux input event codes (linux/input-event-codes.h).
        static const QHash<QString, uint> codes{
            {"super", 125},   {"shift", 42}, {"alt", 56},   {"ctrl", 29},   {"space", 57},
            {"Tab", 15},      {"F4", 62},    {"Escape", 1}, {"Return", 28}, {"Page_Down", 109},
            {"Page_Up", 104}, {"h", 35},     {"d", 32},     {"f", 33},      {"q", 16},
            {"a", 30},        {"s", 31},     {"1", 2},      {"2", 3},       {"Left", 105},
            {"Right", 106},   {"Up", 103},   {"Down", 108}, {"F10", 68},    {"Print", 99}};
        QVector<uint> keys;
        for (const QString& part : SplitCombo(combo)) {
            if (!codes.contains(part))
                return error_ = "no key code for " + part, false;
            keys << codes[part];
        }
        bool ok = true;
        for (uint k : keys)
            ok &= Call("NotifyKeyboardKeycode", {k, true});
        for (auto k = keys.crbegin(); k != keys.crend(); ++k)
            ok &= Call("NotifyKeyboardKeycode", {*k, false});
        return ok;
    }

    bool Click(QPoint p) override
    {
        const int kLeftButton = 0x110;  // BTN_LEFT
        return Move(p) && Call("NotifyPointerButton", {kLeftButton, true})
               && Call("NotifyPointerButton", {kLeftButton, false}) && (rest_.isNull() || Move(rest_));
    }
    void RestPointerAt(QPoint p) override
    {
        rest_ = p;
        Move(p);
    }
    // mutter is asked to put the program's windows back: the workspace it
    // started on (Super+Page_Up, its default binding for the one to the
    // left), Alt+Tab for a minimised one (measured: it comes back with the
    // focus) and a click on the program for the focus.
    void Tidy(qint64) override
    {
        Keys("super+Page_Up");
        Keys("alt+Tab");
        if (!rest_.isNull())
            Click(rest_);
    }

    std::optional<Desk> State() override { return std::nullopt; }
    QImage Screenshot() override { return {}; }
    bool RefuseInhibitors() override { return false; }
    bool GrantInhibitors() override { return false; }
    bool AddOutput(QSize, QRect*) override { return false; }
    bool RemoveOutput(int) override { return false; }
    bool SetScale(double) override { return false; }
    QImage FirstOutputShot() override { return {}; }
    bool FocusOutputAt(QPoint) override { return false; }

private:
    // An absolute place needs a screen-cast stream, and so PipeWire; a move
    // far up and left stops in the corner, and the rest is relative
    // (measured: a click at 960,540 arrived at 960,540).
    bool Move(QPoint p)
    {
        return Call("NotifyPointerMotionRelative", {-100000.0, -100000.0})
               && Call("NotifyPointerMotionRelative", {double(p.x()), double(p.y())});
    }

    bool Call(const QString& method, const QVariantList& args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", session_,
                                                        "org.gnome.Mutter.RemoteDesktop.Session", method);
        m.setArguments(args);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            error_ = method + ": " + reply.errorMessage();
            qWarning("mutter: %s", qPrintable(error_));
            return false;
        }
        return true;
    }

    QString session_;
    QString error_;
    QSize output_;
    QPoint rest_;
};

// ---------------------------------------------------------------------------
// weston on its X11 backend inside an Xvfb (run_wayland.sh): each output is an
// X window, placed side by side on the X screen, so that X input (xdotool)
// reaches weston as a seat's keyboard and pointer, a grab of the X screen
// shows every output, and an output window closed is an output unplugged.
// weston has no window list to ask.
class Weston : public Compositor {
public:
    bool Begin(QString* why)
    {
        const QStringList size = qEnvironmentVariable("E2E_OUTPUT_SIZE", "1920x1080").split('x');
        output_ = QSize(size.value(0).toInt(), size.value(1).toInt());
        // weston names them in _NET_WM_NAME with its closing zero byte.
        const QString tree = QString::fromUtf8(Run(QStringLiteral("xwininfo"), {"-root", "-tree"}));
        for (int i = 0;; ++i) {
            const QRegularExpression line(QStringLiteral("(0x[0-9a-f]+) \"Weston Compositor - screen%1\"").arg(i));
            const QRegularExpressionMatch m = line.match(tree);
            if (!m.hasMatch())
                break;
            windows_ << m.captured(1).toUInt(nullptr, 16);
        }
        if (windows_.isEmpty())
            return *why = QStringLiteral("no weston output window on the X screen"), false;
        return true;
    }

    QString Name() const override { return QStringLiteral("weston"); }
    QSize OutputSize() const override { return output_; }

    bool Keys(const QString& combo) override
    {
        // X gives the keys to the window under the pointer: an output's.
        Input::Chain({"mousemove", QString::number(rest_.x()), QString::number(rest_.y()), "key", combo});
        return true;
    }
    bool Click(QPoint p) override
    {
        Input::Chain(Input::ClickSteps(p)
                     + QStringList{"mousemove", QString::number(rest_.x()), QString::number(rest_.y())});
        return true;
    }
    void RestPointerAt(QPoint p) override
    {
        rest_ = p;
        Input::Chain({"mousemove", QString::number(p.x()), QString::number(p.y())});
    }
    std::optional<Desk> State() override { return std::nullopt; }
    QImage Screenshot() override
    {
        return QImage::fromData(Run(QStringLiteral("import"), {"-silent", "-window", "root", "ppm:-"}, 10000), "PPM");
    }
    QImage FirstOutputShot() override { return Screenshot().copy(QRect(QPoint(), output_)); }
    bool RefuseInhibitors() override { return false; }
    bool GrantInhibitors() override { return false; }
    bool AddOutput(QSize, QRect*) override { return false; }
    // As a person closes an output's window; weston lets the output go.
    bool RemoveOutput(int index) override
    {
        if (index < 0 || index >= windows_.size() || windows_[index] == 0)
            return false;
        const quint32 window = windows_[index];
        windows_[index] = 0;
        // weston 10 takes the X event after a FocusIn for the keymap that
        // should follow it, so a request right after the X focus moved is
        // lost: it is sent again until the window goes, with pointer moves
        // inside one output's window (no focus change) to wake weston's
        // reading of X events. On a loaded machine that took more than 4 s
        // once (the program's part is timed after the output has gone).
        QDeadlineTimer deadline(10000);
        for (int tick = 0; QueryWindow(window) && !deadline.hasExpired(); ++tick) {
            if (tick % 5 == 0)
                AskToClose(window);
            Input::Chain({"mousemove_relative", "--", "1", "0", "mousemove_relative", "--", "-1", "0"});
            QTest::qWait(100);
        }
        return !QueryWindow(window);
    }
    bool SetScale(double) override { return false; }
    bool FocusOutputAt(QPoint) override { return false; }
    void Tidy(qint64) override {}

private:
    // WM_DELETE_WINDOW, as a window manager sends it, on a connection of the
    // test's own: the harness's goes through Qt's X11 platform, which this
    // test, a Wayland one, does not have.
    static void AskToClose(quint32 window)
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* r =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(r);
            return a;
        };
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = atom("WM_PROTOCOLS");
        ev.data.data32[0] = atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        xcb_disconnect(c);
    }

    QSize output_;
    QVector<quint32> windows_;
    QPoint rest_;
};

}  // namespace

std::unique_ptr<Compositor> Compositor::FromEnvironment(QString* why)
{
    const QString name = qEnvironmentVariable("E2E_COMPOSITOR");
    if (name == "sway") {
        auto sway = std::make_unique<Sway>();
        if (sway->Begin(why))
            return sway;
    } else if (name == "mutter") {
        auto mutter = std::make_unique<Mutter>();
        if (mutter->Begin(why))
            return mutter;
    } else if (name == "weston") {
        auto weston = std::make_unique<Weston>();
        if (weston->Begin(why))
            return weston;
    } else {
        *why = "E2E_COMPOSITOR is '" + name + "', not sway, mutter or weston (run under run_wayland.sh)";
    }
    return nullptr;
}

}  // namespace e2e
