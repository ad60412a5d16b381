#pragma once
// Drives and watches the real program from outside, as a person at the machine
// would: real X input through xdotool, what the screen shows through root-window
// screenshots, and what the speaker plays through the sound server's monitor.

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <thread>

struct xcb_connection_t;

namespace e2e {

// One clock for every timestamp in a run, so audio windows, input and window
// events can be compared.
qint64 NowMs();

// Runs a helper tool to the end and returns its standard output.
QByteArray Run(const QString& program, const QStringList& args, int timeoutMs = 10000, int* exitCode = nullptr);

// Where things are in Form2, in its client pixels. Panel places are relative to
// the panel's top-left corner and turned into client places with Panel().
namespace at {
inline constexpr QPoint kPanelOrigin{64, 56};
inline QRect Panel(QRect r) { return r.translated(kPanelOrigin); }
inline QPoint Panel(QPoint p) { return p + kPanelOrigin; }

inline constexpr QSize kForm2Size{1126, 715};
inline const QRect kClose{944, 8, 113, 42};
inline const QRect kPanel{64, 56, 993, 617};
inline const QPoint kMargin{20, 400};

inline const QRect kNumbers = Panel(QRect(110, 158, 167, 85));
inline const QRect kLetters = Panel(QRect(110, 268, 167, 85));
inline const QRect kColors = Panel(QRect(110, 378, 167, 85));
inline const QRect kShapes = Panel(QRect(110, 486, 167, 85));

inline const QRect kMarkNumbers = Panel(QRect(280, 160, 67, 50));
inline const QRect kMarkLetters = Panel(QRect(278, 270, 67, 50));
inline const QRect kMarkColors = Panel(QRect(278, 376, 67, 50));
inline const QRect kMarkShapes = Panel(QRect(278, 480, 67, 50));

inline const QRect kCard = Panel(QRect(376, 144, 275, 381));
// The card without its edge and the two hint lines on it.
inline const QRect kCardFace = Panel(QRect(384, 200, 259, 282));
inline const QRect kCardPicture = Panel(QRect(419, 265, 189, 139));
inline const QPoint kCardClick = Panel(QPoint(513, 450));

inline const QRect kSoundList = Panel(QRect(688, 492, 141, 36));
// The timer's drop-down list, closed.
inline const QRect kTimerCombo = Panel(QRect(689, 192, 67, 24));
inline const QPoint kSoundOn = Panel(QPoint(758, 500));
inline const QPoint kSoundOff = Panel(QPoint(758, 518));
inline const QRect kName = Panel(QRect(356, 542, 191, 48));

// Plain grey spots of the panel, away from every control and label; all of
// them grey means the panel is in view, not covered by the backdrop.
QVector<QPoint> PanelGreySpots();
}  // namespace at

struct WindowInfo {
    quint32 id = 0;
    QRect geometry;  // client area in root coordinates
    bool viewable = false;
};

// xwininfo on one window; nullopt when the window is gone.
std::optional<WindowInfo> QueryWindow(quint32 id);
// Bottom-to-top stacking order that the window manager publishes.
QVector<quint32> ClientStacking();
QStringList NetWmState(quint32 id);

class Screen {
public:
    static QImage Grab(QRect area = {});  // root coordinates; empty = whole screen
    static QSize Size();
    // Saves a screenshot for a person to look at; failures here do not fail tests.
    static void Shot(const QString& name);
};

// A view of Form2 at one moment: a screenshot plus Form2's place on the screen.
class Form2View {
public:
    Form2View() = default;
    Form2View(QImage shot, QPoint origin) : shot_(std::move(shot)), origin_(origin) {}
    QColor Client(QPoint p) const;
    QImage Client(QRect r) const;
    bool PanelInView(QString* why = nullptr) const;
    const QImage& Shot() const { return shot_; }
    QPoint Origin() const { return origin_; }

private:
    QImage shot_;
    QPoint origin_;
};

// What the card shows, reduced to what tells cards apart.
struct CardInk {
    int inkPixels = 0;  // black text pixels
    QRect inkBox;       // in client coordinates
    int redPixels = 0;  // pure red inside the picture place
    QImage image;
};
CardInk ReadCard(const Form2View& view);
int RedTickPixels(const Form2View& view, QRect mark);
int DifferentPixels(const QImage& a, const QImage& b);
bool Near(QColor c, QColor want, int tolerance = 12);

class Input {
public:
    static void Keys(const QStringList& keys, int delayMs = 1);
    static void Click(QPoint rootPoint);
    // The xdotool steps of one click, to put into a longer Chain.
    static QStringList ClickSteps(QPoint rootPoint);
    // xdotool types a character the keyboard lacks by remapping a spare key
    // for it and back, and the window manager re-grabs its keys after every
    // remap, holding the pointer meanwhile. Mapping all of the text's
    // characters once beforehand leaves xdotool nothing to remap.
    static bool MapCharacters(const QString& text);
    static void Type(const QString& text, int delayMs = 1);
    // The raw xdotool command chain, for long mixed batches.
    static void Chain(const QStringList& args, int timeoutMs = 120000);
};

// Records the null sink's monitor through a pipe and keeps the RMS energy of each
// 50 ms window, stamped with the time it arrived.
class Audio : public QObject {
    Q_OBJECT
public:
    static constexpr int kRate = 22050;
    static constexpr int kWindowSamples = kRate / 20;
    static constexpr double kLoud = 500;  // speech here is thousands; silence is 0
    static constexpr double kQuiet = 120;

    // The sink "cap" of the test's own sound server, or another sink's
    // monitor on another server.
    bool Start(const QString& monitor = QStringLiteral("cap.monitor"), const QString& server = {});
    void Stop();
    // Loudest window that arrived in [from, to].
    double Peak(qint64 from, qint64 to) const;
    // Waits until a loud window arrives in [from, from + withinMs].
    bool Heard(qint64 from, int withinMs);
    // Waits until [from, from + ms] is over, then tells whether it stayed quiet.
    bool QuietDuring(qint64 from, int ms, double* peak = nullptr);
    // Waits until nothing loud has arrived for quietMs; false on timeout.
    bool WaitForQuiet(int quietMs, int timeoutMs);
    // Time of the first loud window at or after from, or -1.
    qint64 FirstLoud(qint64 from) const;

private:
    void Read();
    struct Window {
        qint64 at;
        double rms;
    };
    QProcess parec_;
    QByteArray carry_;
    QVector<Window> windows_;
};

// The program under test, started fresh for each test.
class Program {
public:
    ~Program();
    static QString Executable();  // QUIBBET_EXE, a path or a name on PATH
    // Set before Start: a command line, an environment other than the
    // test's own, and the output kept for reading instead of passed on.
    void SetArguments(const QStringList& arguments) { proc_.setArguments(arguments); }
    void SetEnvironment(const QProcessEnvironment& environment) { proc_.setProcessEnvironment(environment); }
    void KeepOutput() { keepOutput_ = true; }
    // Its output goes nowhere (another program's chatter).
    void DropOutput()
    {
        keepOutput_ = true;  // channels of their own, then sent nowhere
        proc_.setStandardOutputFile(QProcess::nullDevice());
        proc_.setStandardErrorFile(QProcess::nullDevice());
    }
    QByteArray Output() { return proc_.readAllStandardOutput(); }
    QByteArray Errors() { return proc_.readAllStandardError(); }
    // Another program may be started in its place, to compare with it.
    bool Start(const QString& executable = Executable());
    // On NowMs()'s clock: the moment of the exec.
    qint64 StartedAt() const { return startedAt_; }
    qint64 Pid() const { return pid_; }
    bool Running() const;
    // Waits until it has ended; true if it did within the time.
    bool WaitForExit(int ms);
    int ExitCode() const { return proc_.exitCode(); }
    QProcess::ExitStatus ExitStatus() const { return proc_.exitStatus(); }
    void Kill();

    // Window ids by exact title; 0 while there is none.
    quint32 FindWindow(const QString& title, bool onlyVisible = false) const;
    bool WaitForWindows(int ms);  // both Form1 and Form2 mapped
    quint32 Form1() const { return form1_; }
    quint32 Form2() const { return form2_; }
    std::optional<WindowInfo> Form2Info() const { return QueryWindow(form2_); }
    std::optional<WindowInfo> Form1Info() const { return QueryWindow(form1_); }

    Form2View View() const;
    QPoint ToScreen(QPoint client) const;
    void ClickClient(QPoint client) const;

    // The red check mark beside Numbers appears when the start-up pause ends.
    bool WaitForStartupEnd(int ms);

    qint64 RssKb() const;
    qint64 CpuTicks() const;  // utime + stime
    // Share of one core the program used over the next ms milliseconds.
    double CpuPercent(int ms) const;

private:
    QProcess proc_;
    bool keepOutput_ = false;
    qint64 startedAt_ = 0;
    qint64 pid_ = 0;
    quint32 form1_ = 0;
    quint32 form2_ = 0;
};

// Every top-level window with this title, whichever program made it.
QVector<quint32> WindowsTitled(const QString& title, bool onlyVisible = true);

// A family's machine is seldom idle: a browser, an update or a video call
// keeps its cores busy. Busy processes, as many as asked, started at once
// and stopped by their process ids.
class Load {
public:
    explicit Load(int processes);
    ~Load();
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    QVector<qint64> pids_;
};

// A client message about a window: to the window itself (its own protocols:
// WM_DELETE_WINDOW, _NET_WM_PING), or to the window manager through the root
// window (_NET_WM_STATE, _NET_CLOSE_WINDOW), as the EWMH has it.
enum class To { Window, WindowManager };
void SendMessage(quint32 window, const char* type, std::initializer_list<quint32> data, To to);
quint32 AtomId(const char* name);

// Sends a window a close request the way each source of one would.
void SendWmDelete(quint32 window);  // WM_PROTOCOLS/WM_DELETE_WINDOW straight to the client
void SendNetClose(quint32 window);  // _NET_CLOSE_WINDOW to the window manager
void Activate(quint32 window);      // _NET_ACTIVE_WINDOW through xdotool

// Whether some client actively holds the keyboard, or the pointer: a grab
// of this test's own is then refused (and one that is granted is let go).
bool KeyboardHeld();
bool PointerHeld();

// Another program that takes the keyboard (or the pointer) whenever it can,
// as a password prompt or a screen locker does: it asks again every
// periodUs on a connection of its own, and lets go at once when it gets it.
class Snatcher {
public:
    enum class What { Keyboard, Pointer };
    Snatcher(What what, int periodUs);
    ~Snatcher();
    Snatcher(const Snatcher&) = delete;
    Snatcher& operator=(const Snatcher&) = delete;
    int Tries() const { return tries_; }
    int Got() const { return got_; }
    // When it last got it (NowMs), or -1.
    qint64 LastGot() const { return lastGot_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> tries_{0};
    std::atomic<int> got_{0};
    std::atomic<qint64> lastGot_{-1};
    std::thread thread_;
};

// Another program holding the keyboard for a while (a password prompt), on
// a connection of its own, until it lets go or ends.
class KeyboardHolder {
public:
    KeyboardHolder();
    ~KeyboardHolder();
    KeyboardHolder(const KeyboardHolder&) = delete;
    KeyboardHolder& operator=(const KeyboardHolder&) = delete;
    bool Holds() const { return holds_; }
    void LetGo();

private:
    ::xcb_connection_t* c_ = nullptr;
    bool holds_ = false;
};

// The repairs a program's lock makes, as any client can count them: each one
// asks the window manager (through the root window) to restack the window.
class RepairCounter {
public:
    explicit RepairCounter(quint32 window);
    ~RepairCounter();
    RepairCounter(const RepairCounter&) = delete;
    RepairCounter& operator=(const RepairCounter&) = delete;
    // Those seen so far.
    int Count();

private:
    ::xcb_connection_t* c_ = nullptr;
    quint32 window_ = 0;
    quint32 restack_ = 0;
    int count_ = 0;
};

// Whether a compositing manager runs on the screen (it owns _NET_WM_CM_S0).
bool Compositing();

}  // namespace e2e
