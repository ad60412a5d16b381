/*
 * Test helpers for driving the program end to end under X. They include a process-wide millisecond
 * clock that all timings share, a runner for command-line tools (xwininfo, xprop, xdotool,
 * xmodmap), screen grabs read at Form2's client coordinates, sound levels from a parec recording,
 * and Program, which starts the program, times its exec and finds its windows. Window lookups use
 * Qt's own xcb connection. The grab probes, the keyboard holder, the grab snatcher and the restack
 * counter each open a connection of their own, so their requests and events stay apart from Qt's.
 * Times from Audio, Program and Snatcher are all NowMs values and compare directly.
 */
#include "harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace e2e {

namespace {
// One timer for the whole process, started by the lambda on first use; every NowMs value and the
// exec time worked out in Program::Start are measured from its start.
QElapsedTimer& Clock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}

// Qt's own connection to the X server, or null when the application runs on a platform other than
// X11; callers then return their empty result.
xcb_connection_t* Xcb()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// only_if_exists is 0, so the server creates the atom if it is new; a missing reply gives
// XCB_ATOM_NONE. Each call costs one round trip.
xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The first non-space word after "label:" in xwininfo-style text; e.g. "Width: 1000" with label
// Width gives "1000". A label not found gives an empty string, which toInt reads as 0.
QString Field(const QString& text, const QString& label)
{
    QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s*(\\S+)"));
    auto m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}
}  // namespace

// Milliseconds since Clock was first used: monotonic, small, and shared by every timing in the
// harness.
qint64 NowMs() { return Clock().elapsed(); }

// Runs a tool to its end and returns its standard output; standard error is read apart and
// dropped. timeoutMs bounds the start and the run separately. A failed start, a run past the
// timeout (killed, then given a second) or a crash gives -1 through exitCode and an empty array.
QByteArray Run(const QString& program, const QStringList& args, int timeoutMs, int* exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    // With standard input closed, a tool that reads it sees end of input rather than waiting out
    // the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

namespace at {
// Points in Form2's client coordinates, each passed through at::Panel, where the panel's flat grey
// must show; PanelInView checks every one.
QVector<QPoint> PanelGreySpots()
{
    return {Panel(QPoint(8, 8)),    Panel(QPoint(984, 8)),   Panel(QPoint(8, 608)),  Panel(QPoint(984, 608)),
            Panel(QPoint(40, 300)), Panel(QPoint(960, 300)), Panel(QPoint(500, 600))};
}
}  // namespace at

// Position and size from xwininfo's text, one process per call. An id of 0 or a failing xwininfo
// gives nullopt, and any field not found reads as 0.
std::optional<WindowInfo> QueryWindow(quint32 id)
{
    if (id == 0)
        return std::nullopt;
    int code = 0;
    QString out = QString::fromLocal8Bit(Run("xwininfo", {"-id", QString::number(id)}, 5000, &code));
    if (code != 0)
        return std::nullopt;
    WindowInfo w;
    w.id = id;
    w.geometry = QRect(Field(out, "Absolute upper-left X").toInt(), Field(out, "Absolute upper-left Y").toInt(),
                       Field(out, "Width").toInt(), Field(out, "Height").toInt());
    w.viewable = Field(out, "Map State") == QLatin1String("IsViewable");
    return w;
}

// Client ids from the root's _NET_CLIENT_LIST_STACKING, in the order xprop prints them (bottom to
// top by EWMH); empty when xprop fails or the property is unset.
QVector<quint32> ClientStacking()
{
    QString out = QString::fromLatin1(Run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}));
    QVector<quint32> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(out); it.hasNext();)
        ids.push_back(it.next().captured(0).toUInt(nullptr, 16));
    return ids;
}

// The _NET_WM_STATE_* atom names set on the window, e.g. _NET_WM_STATE_ABOVE, picked out of
// xprop's text by pattern.
QStringList NetWmState(quint32 id)
{
    QString out = QString::fromLatin1(Run("xprop", {"-id", QString::number(id), "_NET_WM_STATE"}));
    QStringList states;
    static const QRegularExpression atom(QStringLiteral("_NET_WM_STATE_[A-Z_]+"));
    for (auto it = atom.globalMatch(out); it.hasNext();)
        states << it.next().captured(0);
    return states;
}

// ---------------------------------------------------------------- Screen

QImage Screen::Grab(QRect area)
{
    // An empty area grabs the whole root window, otherwise only that rectangle in screen
    // coordinates; converting to RGB32 gives every grab the same format for pixel comparisons.
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap pixmap =
        area.isEmpty() ? screen->grabWindow(0) : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

QSize Screen::Size() { return QGuiApplication::primaryScreen()->size(); }

// Does nothing when E2E_SHOTS is unset; otherwise creates the directory and saves a full-screen
// PNG under the given name.
void Screen::Shot(const QString& name)
{
    QString dir = qEnvironmentVariable("E2E_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    Grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// ---------------------------------------------------------------- Form2View

QColor Form2View::Client(QPoint p) const
{
    // origin_ is Form2's top-left on screen. A point outside the grab gives an invalid QColor,
    // which Near never matches and ReadCard skips.
    QPoint s = p + origin_;
    if (!shot_.rect().contains(s))
        return QColor();
    return QColor(shot_.pixel(s));
}

// The same shift by origin_ as the point form, applied to a whole rectangle.
QImage Form2View::Client(QRect r) const { return shot_.copy(r.translated(origin_)); }

// Each channel must lie within tolerance of want; e.g. (250,10,10) is near red at 20 but not at 5.
// An invalid colour never matches.
bool Near(QColor c, QColor want, int tolerance)
{
    return c.isValid() && std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance
           && std::abs(c.blue() - want.blue()) <= tolerance;
}

// Every spot must be grey E0 within 10. The first that is not ends the check and, when why is
// given, is named with its colour.
bool Form2View::PanelInView(QString* why) const
{
    for (QPoint p : at::PanelGreySpots()) {
        QColor c = Client(p);
        if (!Near(c, QColor(0xE0, 0xE0, 0xE0), 10)) {
            if (why)
                *why = QStringLiteral("panel spot (%1,%2) is %3").arg(p.x()).arg(p.y()).arg(c.name());
            return false;
        }
    }
    return true;
}

// Every pixel of the card face is read once. Dark pixels, with no channel at 80 or more, count as
// ink and stretch the ink box; near-red pixels count only inside the picture area. With no ink,
// right stays -1 and inkBox is left as it was.
CardInk ReadCard(const Form2View& view)
{
    CardInk ink;
    // Between the hint lines at the card's top and bottom, and inside its edge.
    const QRect inside = at::kCardFace;
    ink.image = view.Client(inside);
    // Sentinels: left and top shrink from INT_MAX, right and bottom grow from -1, so the first ink
    // pixel sets all four.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            QColor c = view.Client(QPoint(x, y));
            if (!c.isValid())
                continue;
            // E.g. (70,70,79) counts as ink and (80,0,0) does not.
            if (std::max({c.red(), c.green(), c.blue()}) < 80) {
                ++ink.inkPixels;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            if (at::kCardPicture.contains(x, y) && Near(c, QColor(0xFF, 0, 0), 20))
                ++ink.redPixels;
        }
    if (right >= 0)
        ink.inkBox = QRect(QPoint(left, top), QPoint(right, bottom));
    return ink;
}

// Counts strongly red pixels in mark, given in client coordinates, skipping any outside the grab;
// WaitForStartupEnd takes more than 40 in the numbers mark as the end of start-up.
int RedTickPixels(const Form2View& view, QRect mark)
{
    int n = 0;
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x) {
            QColor c = view.Client(QPoint(x, y));
            if (c.isValid() && c.red() > 200 && c.green() < 70 && c.blue() < 70)
                ++n;
        }
    return n;
}

// Images of different sizes count as wholly different, at the larger area; e.g. 100x50 against
// 90x50 gives 5000. Same-sized images count pixels more than 24 apart in any channel.
int DifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!Near(QColor(a.pixel(x, y)), QColor(b.pixel(x, y)), 24))
                ++n;
    return n;
}

// ---------------------------------------------------------------- Input

void Input::Keys(const QStringList& keys, int delayMs)
{
    // xdotool key names such as space or x, sent with delayMs between keys.
    Chain(QStringList{"key", "--delay", QString::number(delayMs)} + keys);
}

// A move then a left click as xdotool steps, so they can be put into a longer Chain.
QStringList Input::ClickSteps(QPoint p)
{
    return {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"};
}

void Input::Click(QPoint p) { Chain(ClickSteps(p)); }

// Gives each non-ASCII character of text an empty keycode so that xdotool can type it. The spare
// codes are the xmodmap -pke lines with nothing after "=". ASCII and repeated characters take
// none. Running out of spare codes returns false before the keymap is touched; text with no
// non-ASCII returns true without running xmodmap.
bool Input::MapCharacters(const QString& text)
{
    QVector<int> spare;
    static const QRegularExpression unused(QStringLiteral("^keycode\\s+(\\d+)\\s*=\\s*$"));
    for (const QString& line : QString::fromLatin1(Run("xmodmap", {"-pke"})).split('\n')) {
        auto m = unused.match(line.trimmed());
        if (m.hasMatch())
            spare << m.captured(1).toInt();
    }
    QStringList expressions;
    QSet<char32_t> seen;
    for (char32_t c : text.toUcs4()) {
        if (c < 0x80 || seen.contains(c))
            continue;
        seen.insert(c);
        if (spare.isEmpty())
            return false;
        // E.g. é on spare keycode 200 becomes "keycode 200 = U00e9": lower-case hex, padded to
        // four digits.
        expressions << "-e"
                    << QStringLiteral("keycode %1 = U%2").arg(spare.takeFirst()).arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    if (expressions.isEmpty())
        return true;
    int code = 0;
    Run("xmodmap", expressions, 10000, &code);
    return code == 0;
}

// "--" ends xdotool's options, so text starting with "-" is typed rather than read as a flag.
void Input::Type(const QString& text, int delayMs) { Chain({"type", "--delay", QString::number(delayMs), "--", text}); }

// A failure only warns, with the first argument and the code (-1 for a timeout or failed start),
// and the test goes on.
void Input::Chain(const QStringList& args, int timeoutMs)
{
    int code = 0;
    Run("xdotool", args, timeoutMs, &code);
    if (code != 0)
        qWarning("xdotool %s ... ended with %d", qPrintable(args.value(0)), code);
}

// ---------------------------------------------------------------- Audio

bool Audio::Start(const QString& monitor, const QString& server)
{
    // UniqueConnection keeps a second Start from adding another connection to Read.
    connect(&parec_, &QProcess::readyReadStandardOutput, this, &Audio::Read, Qt::UniqueConnection);
    parec_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A given server reaches parec through PULSE_SERVER; with none, the process environment is
    // left as it was.
    if (!server.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server);
        parec_.setProcessEnvironment(environment);
    }
    // Raw mono signed 16-bit little-endian samples at kRate. A 20 ms latency is asked for so the
    // recording lags the sound only a little.
    parec_.start("parec", {"-d", monitor, "--raw", "--format=s16le", QStringLiteral("--rate=%1").arg(kRate),
                           "--channels=1", "--latency-msec=20"});
    return parec_.waitForStarted(5000);
}

// A recorder that is not running is left alone. Otherwise it is asked to end, and killed if it is
// still there after 2 s.
void Audio::Stop()
{
    if (parec_.state() == QProcess::NotRunning)
        return;
    parec_.terminate();
    if (!parec_.waitForFinished(2000)) {
        parec_.kill();
        parec_.waitForFinished(2000);
    }
}

// Cuts parec's byte stream into windows of kWindowSamples samples, each stored with its RMS level
// and a NowMs time. Bytes past the last whole window stay in carry_ for the next read.
void Audio::Read()
{
    carry_ += parec_.readAllStandardOutput();
    const qint64 now = NowMs();
    // Two bytes per s16le sample.
    const int bytes = kWindowSamples * 2;
    const int count = int(carry_.size() / bytes);
    // The windows of one read arrived together; spread them back over the time they cover.
    for (int w = 0; w < count; ++w) {
        const auto* s = reinterpret_cast<const int16_t*>(carry_.constData() + w * bytes);
        double sum = 0;
        for (int i = 0; i < kWindowSamples; ++i)
            sum += double(s[i]) * s[i];
        // The last window of a read is stamped now and each earlier one 50 ms before the next;
        // e.g. three windows read at 1000 get 900, 950 and 1000.
        windows_.push_back({now - qint64(count - 1 - w) * 50, std::sqrt(sum / kWindowSamples)});
    }
    carry_.remove(0, count * bytes);
}

// The loudest window RMS with a time in [from, to], both ends included; 0 when no window falls
// there.
double Audio::Peak(qint64 from, qint64 to) const
{
    double peak = 0;
    for (const Window& w : windows_)
        if (w.at >= from && w.at <= to)
            peak = std::max(peak, w.rms);
    return peak;
}

// Time of the first stored window, in windows_ order, that is at or after from and louder than
// kLoud; -1 when there is none.
qint64 Audio::FirstLoud(qint64 from) const
{
    for (const Window& w : windows_)
        if (w.at >= from && w.rms > kLoud)
            return w.at;
    return -1;
}

// Polls until a window louder than kLoud falls in [from, from + withinMs + kLag] or that time has
// passed; processEvents lets Read take in parec's output between checks.
bool Audio::Heard(qint64 from, int withinMs)
{
    // The recording arrives a little after it was played; allow for that lag.
    constexpr int kLag = 150;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (Peak(from, from + withinMs + kLag) > kLoud)
            return true;
        if (NowMs() > from + withinMs + kLag)
            return false;
        QTest::qWait(10);
    }
}

// Waits out the whole span plus 150 ms of recording lag before judging, so a late sound still
// counts; true when the peak stays under kQuiet.
bool Audio::QuietDuring(qint64 from, int ms, double* peak)
{
    while (NowMs() < from + ms + 150)
        QTest::qWait(10);
    double p = Peak(from, from + ms + 150);
    if (peak)
        *peak = p;
    return p < kQuiet;
}

// True once the newest window is at most 100 ms old and the last quietMs are under kQuiet; false
// once timeoutMs passes.
bool Audio::WaitForQuiet(int quietMs, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTest::qWait(20);
        // A recording that has fallen behind looks quiet only because the
        // sound has not come in yet.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        qint64 now = NowMs();
        const bool caughtUp = !windows_.isEmpty() && windows_.last().at >= now - 100;
        if (caughtUp && Peak(now - quietMs, now) < kQuiet)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- Program

Program::~Program() { Kill(); }

// QUIBBET_EXE holding a "/" is used as it is; a name not found on PATH gives an empty string.
QString Program::Executable()
{
    // A bare name is looked up on PATH, as a desktop's launcher would.
    const QString exe = qEnvironmentVariable("QUIBBET_EXE");
    return exe.contains('/') ? exe : QStandardPaths::findExecutable(exe);
}

bool Program::Start(const QString& executable)
{
    // keepOutput_ chooses between keeping standard output and error apart for Output and Errors,
    // or passing both through to the test's own.
    proc_.setProcessChannelMode(keepOutput_ ? QProcess::SeparateChannels : QProcess::ForwardedChannels);
    proc_.setProgram(executable);
    // The start is the moment of the exec, as the child process tells it:
    // the parent's own work before and after (the fork of a process with Qt
    // loaded, waiting for the exec to be reported) is no part of the
    // program's start-up.
    int execTime[2] = {-1, -1};
    // Close-on-exec, so the exec closes the child's copies; the child writes its clock just before
    // it execs.
    if (::pipe2(execTime, O_CLOEXEC) == 0) {
        const int into = execTime[1];
        // Runs in the forked child between fork and exec, and does no more than read the clock and
        // write eight bytes.
        proc_.setChildProcessModifier([into] {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const qint64 ns = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
            (void)!::write(into, &ns, sizeof ns);
        });
    }
    // Kept as the start time when the child's timestamp cannot be read.
    startedAt_ = NowMs();
    proc_.start();
    const bool started = proc_.waitForStarted(5000);
    // The parent closes its write end first, so that the read below ends at the child's eight
    // bytes or at end of file rather than waiting on the parent's own copy.
    if (execTime[1] >= 0) {
        ::close(execTime[1]);
        qint64 ns = 0;
        if (started && ::read(execTime[0], &ns, sizeof ns) == sizeof ns)
            startedAt_ = ns / 1000000 - Clock().msecsSinceReference();
        ::close(execTime[0]);
        // Cleared so that a later Start does not run the modifier against descriptors already
        // closed.
        proc_.setChildProcessModifier({});
    }
    if (!started)
        return false;
    // Used to find this process's windows by _NET_WM_PID and for the /proc readings.
    pid_ = proc_.processId();
    return true;
}

bool Program::Running() const { return proc_.state() == QProcess::Running; }

// True at once when the process is not running, including one never started.
bool Program::WaitForExit(int ms)
{
    if (proc_.state() == QProcess::NotRunning)
        return true;
    return proc_.waitForFinished(ms);
}

// SIGKILL through QProcess, then up to 5 s for it to be reaped; the destructor calls this so no
// test leaves a copy running.
void Program::Kill()
{
    if (proc_.state() == QProcess::NotRunning)
        return;
    proc_.kill();
    proc_.waitForFinished(5000);
}

namespace {
// Up to 1024 32-bit units of any type, as raw bytes; a property that is missing or has no reply
// gives an empty array.
QByteArray Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    auto cookie = xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    QByteArray value;
    if (reply) {
        value =
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
    }
    return value;
}

// The windows up to `levels` below w, each level's requests sent together so
// that a deep tree costs a few round trips rather than one per window.
QVector<xcb_window_t> Descendants(xcb_connection_t* c, xcb_window_t w, int levels)
{
    // level holds the parents of the coming round, and all gathers every round's children but not
    // w itself; e.g. levels 3 gives children, grandchildren and great-grandchildren.
    QVector<xcb_window_t> all, level{w};
    for (int depth = 0; depth < levels && !level.isEmpty(); ++depth) {
        QVector<xcb_query_tree_cookie_t> cookies;
        for (xcb_window_t parent : level)
            cookies << xcb_query_tree(c, parent);
        level.clear();
        for (xcb_query_tree_cookie_t cookie : cookies) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, cookie, nullptr);
            // A window destroyed since it was listed gives no reply and is skipped.
            if (!tree)
                continue;
            const xcb_window_t* ids = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                level << ids[i];
            free(tree);
        }
        all << level;
    }
    return all;
}

// Those of the windows that carry the process id.
QVector<xcb_window_t> OwnedBy(xcb_connection_t* c, const QVector<xcb_window_t>& windows, xcb_atom_t pidAtom,
                              quint32 pid)
{
    // All property requests go out before any reply is read, so the whole list costs one round
    // trip.
    QVector<xcb_get_property_cookie_t> cookies;
    for (xcb_window_t w : windows)
        cookies << xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    QVector<xcb_window_t> owned;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookies[i], nullptr);
        // Only a single 32-bit value equal to pid counts; windows without _NET_WM_PID are left
        // out.
        if (reply && xcb_get_property_value_length(reply) == 4
            && *static_cast<const quint32*>(xcb_get_property_value(reply)) == pid)
            owned << windows[i];
        free(reply);
    }
    return owned;
}
}  // namespace

// Straight from the X server rather than through xdotool, so that polling for
// a window costs well under a millisecond and start-up times stay honest.
quint32 Program::FindWindow(const QString& title, bool onlyVisible) const
{
    xcb_connection_t* c = Xcb();
    if (!c)
        return 0;
    // Interned on the first call only and kept for the life of the process.
    static const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    static const xcb_atom_t nameAtom = Atom(c, "_NET_WM_NAME");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Top-level windows are the root's children, or, once the window manager
    // has framed them, inside its frames: one level deep (openbox), two
    // (icewm's frame and client container).
    for (xcb_window_t w : OwnedBy(c, Descendants(c, root, 3), pidAtom, quint32(pid_))) {
        // _NET_WM_NAME first, then the older WM_NAME when it is empty or unset.
        QByteArray name = Property(c, w, nameAtom);
        if (name.isEmpty())
            name = Property(c, w, XCB_ATOM_WM_NAME);
        if (QString::fromUtf8(name) != title)
            continue;
        // An unmapped window, or one with an unmapped ancestor, is not viewable and is passed over
        // for the next match.
        if (onlyVisible) {
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            if (!viewable)
                continue;
        }
        return w;
    }
    return 0;
}

// Windows of any process with this title, at the same three depths as FindWindow. Visibility here
// comes from xwininfo, one process for each matching window.
QVector<quint32> WindowsTitled(const QString& title, bool onlyVisible)
{
    QVector<quint32> found;
    xcb_connection_t* c = Xcb();
    if (!c)
        return found;
    static const xcb_atom_t nameAtom = Atom(c, "_NET_WM_NAME");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (xcb_window_t w : Descendants(c, root, 3)) {
        QByteArray name = Property(c, w, nameAtom);
        if (name.isEmpty())
            name = Property(c, w, XCB_ATOM_WM_NAME);
        if (QString::fromUtf8(name) != title)
            continue;
        // Run only for matches; a window gone meanwhile gives no info and, when onlyVisible is
        // set, is left out.
        auto info = QueryWindow(w);
        if (!onlyVisible || (info && info->viewable))
            found << w;
    }
    return found;
}

// Each load is a detached shell loop that checks with kill -0 whether this test process still
// exists; only processes that started are kept in pids_.
Load::Load(int processes)
{
    // Each spins only while the test lives, so that a test that dies leaves
    // no load behind for whatever runs next.
    const QString spin =
        QStringLiteral("while kill -0 %1 2>/dev/null; do :; done").arg(QCoreApplication::applicationPid());
    for (int i = 0; i < processes; ++i) {
        qint64 pid = 0;
        if (QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), spin}, QString(), &pid))
            pids_ << pid;
    }
}

// All loops get SIGKILL first so they stop together, then each is waited for up to 2 s.
Load::~Load()
{
    for (qint64 pid : pids_)
        ::kill(pid_t(pid), SIGKILL);
    // Detached, so reaped by init; gone once the signal is taken.
    for (qint64 pid : pids_) {
        QDeadlineTimer deadline(2000);
        // Signal 0 only asks whether the pid still exists.
        while (::kill(pid_t(pid), 0) == 0 && !deadline.hasExpired())
            QTest::qWait(10);
    }
}

// Polls about every millisecond for visible Form1 and Form2 of this process. A window once found
// is kept, so later rounds look only for the other. Ends false if the program exits or ms passes.
bool Program::WaitForWindows(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && Running()) {
        if (!form1_)
            form1_ = FindWindow("Form1", true);
        if (!form2_)
            form2_ = FindWindow("Form2", true);
        if (form1_ && form2_)
            return true;
        QTest::qWait(1);
    }
    return false;
}

// Without Form2, the client point is returned unchanged, as if Form2 sat at the screen's corner.
QPoint Program::ToScreen(QPoint client) const
{
    auto info = Form2Info();
    return client + (info ? info->geometry.topLeft() : QPoint());
}

// A fresh grab of the whole screen on every call, read relative to Form2's current position.
Form2View Program::View() const
{
    auto info = Form2Info();
    return Form2View(Screen::Grab(), info ? info->geometry.topLeft() : QPoint());
}

void Program::ClickClient(QPoint client) const { Input::Click(ToScreen(client)); }

// Checked every 10 ms on a fresh grab while the program runs; false when the program exits or ms
// passes first.
bool Program::WaitForStartupEnd(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && Running()) {
        if (RedTickPixels(View(), at::kMarkNumbers) > 40)
            return true;
        QTest::qWait(10);
    }
    return false;
}

// Resident size in kB from the VmRSS line of /proc/<pid>/status; -1 when the file cannot be read
// or has no such line.
qint64 Program::RssKb() const
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid_));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

qint64 Program::CpuTicks() const
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid_));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QByteArray all = f.readAll();
    // The command name may hold spaces; fields are counted from after its ')'.
    QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 here.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// Ticks used over a wait of about ms, divided by the time that really passed; 100 means one full
// core. E.g. 50 ticks at 100 ticks a second over 1000 ms gives 50.
double Program::CpuPercent(int ms) const
{
    const long hz = sysconf(_SC_CLK_TCK);
    const qint64 before = CpuTicks();
    const qint64 t = NowMs();
    QTest::qWait(ms);
    const qint64 used = CpuTicks() - before;
    return 100.0 * (double(used) / hz) / ((NowMs() - t) / 1000.0);
}

// ---------------------------------------------------------------- close requests

void SendMessage(quint32 window, const char* type, std::initializer_list<quint32> data, To to)
{
    xcb_connection_t* c = Xcb();
    if (!c)
        return;
    // Zeroed so that unused data words are 0. Format 32 makes data five 32-bit words, and the
    // given values fill them from the first.
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = Atom(c, type);
    std::copy(data.begin(), data.end(), ev.data.data32);
    // To a window: delivered to its owner with no event mask. To the window manager: sent to the
    // root with the substructure masks, as EWMH requests are.
    if (to == To::Window)
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    else
        xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

quint32 AtomId(const char* name)
{
    xcb_connection_t* c = Xcb();
    return c ? Atom(c, name) : 0;
}

void SendWmDelete(quint32 window)
{
    // The ICCCM close request: WM_PROTOCOLS carrying WM_DELETE_WINDOW and a time, sent to the
    // window itself.
    SendMessage(window, "WM_PROTOCOLS", {AtomId("WM_DELETE_WINDOW"), XCB_CURRENT_TIME}, To::Window);
}

// Source 2: from a pager or taskbar, which window managers obey.
void SendNetClose(quint32 window)
{
    SendMessage(window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2}, To::WindowManager);
}

// Through xdotool windowactivate, which asks the window manager to raise and focus the window.
void Activate(quint32 window) { Input::Chain({"windowactivate", QString::number(window)}); }

// Tries to grab the keyboard: refused as already grabbed means another client holds it. A grab
// that succeeds is released at once. Any other refusal, or no X connection, counts as not held.
bool KeyboardHeld()
{
    xcb_connection_t* c = Xcb();
    if (c == nullptr)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool refused = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (r && r->status == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    std::free(r);
    xcb_flush(c);
    return refused;
}

// The pointer counterpart of KeyboardHeld, with the same grab, release and reading of refusals.
bool PointerHeld()
{
    xcb_connection_t* c = Xcb();
    if (c == nullptr)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool refused = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (r && r->status == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    std::free(r);
    xcb_flush(c);
    return refused;
}

// On a thread with its own X connection, tries every periodUs microseconds to grab and at once
// release the keyboard or pointer. It counts tries and successes and keeps the NowMs of the last
// success until the destructor sets stop_. A failed connect ends the thread with nothing counted.
Snatcher::Snatcher(What what, int periodUs)
{
    thread_ = std::thread([this, what, periodUs] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Each try waits for its grab reply, so a round costs a round trip plus the sleep.
        while (!stop_) {
            bool got = false;
            if (what == What::Keyboard) {
                xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
                    c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                    nullptr);
                got = r && r->status == XCB_GRAB_STATUS_SUCCESS;
                std::free(r);
                if (got)
                    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            } else {
                xcb_grab_pointer_reply_t* r =
                    xcb_grab_pointer_reply(c,
                                           xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                            XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                           nullptr);
                got = r && r->status == XCB_GRAB_STATUS_SUCCESS;
                std::free(r);
                if (got)
                    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
            }
            xcb_flush(c);
            ++tries_;
            if (got) {
                ++got_;
                lastGot_ = NowMs();
            }
            usleep(useconds_t(periodUs));
        }
        xcb_disconnect(c);
    });
}

// The join waits for the loop to see stop_, up to one period plus a round trip.
Snatcher::~Snatcher()
{
    stop_ = true;
    thread_.join();
}

// Holds a keyboard grab on a connection of its own while it lives; holds_ is false when the grab
// was refused or the connection failed.
KeyboardHolder::KeyboardHolder() : c_(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(c_))
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    holds_ = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
}

KeyboardHolder::~KeyboardHolder()
{
    LetGo();
    xcb_disconnect(c_);
}

// A second call, or one after a grab that never succeeded, does nothing.
void KeyboardHolder::LetGo()
{
    if (!holds_)
        return;
    holds_ = false;
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_flush(c_);
}

// Selecting substructure notification on the root lets client messages sent to the root with that
// mask, such as _NET_RESTACK_WINDOW, reach this connection too.
RepairCounter::RepairCounter(quint32 window) : c_(xcb_connect(nullptr, nullptr)), window_(window)
{
    if (xcb_connection_has_error(c_))
        return;
    restack_ = Atom(c_, "_NET_RESTACK_WINDOW");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
}

RepairCounter::~RepairCounter() { xcb_disconnect(c_); }

// A running total of _NET_RESTACK_WINDOW messages for window_ since construction; events are taken
// in only when Count is called.
int RepairCounter::Count()
{
    // A round trip, so that every message sent before now has arrived.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        // The top bit, set on events sent by SendEvent, is masked off before the type is compared.
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            count_ += m->type == restack_ && m->window == window_;
        }
        std::free(e);
    }
    return count_;
}

// True when some client owns _NET_WM_CM_S0, the selection a compositing manager holds for screen
// 0.
bool Compositing()
{
    xcb_connection_t* c = Xcb();
    if (c == nullptr)
        return false;
    const int screen = 0;
    const xcb_atom_t selection = Atom(c, qPrintable(QStringLiteral("_NET_WM_CM_S%1").arg(screen)));
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = r && r->owner != XCB_NONE;
    std::free(r);
    return owned;
}

}  // namespace e2e
