// The main window's watcher against a window manager, measured from outside
// through a connection of its own to the X server: how long the main window
// stays below (or shaded) after another client asks for it, what a client
// that keeps pushing it down costs (repairs per second, the program's CPU,
// how fast it still answers the window manager's ping), and whether it comes
// to rest afterwards; and how soon another program's window over it is sent
// under the backdrop. Run inside tests/e2e/run_e2e.sh (make bench does);
// E2E_WM chooses the window manager; the argument "covering" stops after
// that first table.
#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

double Ms()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// What another program sees of the two windows, event by event.
class Observer {
public:
    Observer(quint32 front, quint32 backdrop) : c_(xcb_connect(nullptr, nullptr)), front_(front), backdrop_(backdrop)
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        state_ = Atom("_NET_WM_STATE");
        above_ = Atom("_NET_WM_STATE_ABOVE");
        below_ = Atom("_NET_WM_STATE_BELOW");
        shaded_ = Atom("_NET_WM_STATE_SHADED");
        hidden_ = Atom("_NET_WM_STATE_HIDDEN");
        stacking_ = Atom("_NET_CLIENT_LIST_STACKING");
        protocols_ = Atom("WM_PROTOCOLS");
        ping_ = Atom("_NET_WM_PING");
        const std::uint32_t property = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, front_, XCB_CW_EVENT_MASK, &property);
        // Property changes of the stacking list, and the ping's answer, which
        // the program sends to the root window.
        const std::uint32_t rootMask =
            XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &rootMask);
        xcb_flush(c_);
    }
    ~Observer() { xcb_disconnect(c_); }

    xcb_atom_t Below() const { return below_; }
    xcb_atom_t Shaded() const { return shaded_; }
    xcb_atom_t Hidden() const { return hidden_; }
    // How many times the main window's state has been written so far.
    int StateChanges() const { return stateChanges_; }

    // Above, and none of the states that let the backdrop show instead.
    bool Clean()
    {
        const std::vector<xcb_atom_t> s = State();
        auto has = [&](xcb_atom_t a) { return std::find(s.begin(), s.end(), a) != s.end(); };
        return has(above_) && !has(below_) && !has(shaded_) && !has(hidden_) && FrontAboveBackdrop();
    }
    bool Has(xcb_atom_t atom)
    {
        const std::vector<xcb_atom_t> s = State();
        return std::find(s.begin(), s.end(), atom) != s.end();
    }

    // What a window manager's menu or another program asks for: as wmctrl
    // -b remove,above then -b add,below; as wmctrl -b add,shaded; as xdotool
    // windowminimize.
    void PushDown(xcb_atom_t state)
    {
        if (state == below_)
            SendMessage(front_, "_NET_WM_STATE", {0, above_, 0, 2}, To::WindowManager);
        if (state == hidden_)
            SendMessage(front_, "WM_CHANGE_STATE", {3}, To::WindowManager);  // IconicState
        else
            SendMessage(front_, "_NET_WM_STATE", {1, state, 0, 2}, To::WindowManager);
    }

    void Ping(std::uint32_t serial) { SendMessage(front_, "WM_PROTOCOLS", {ping_, serial, front_}, To::Window); }

    // Another program's window over the main window, 20 px larger all round:
    // one that asks to stay above, or an override-redirect one (a
    // notification), which no window manager stacks.
    xcb_window_t Cover(bool popUp, QRect over)
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen->white_pixel, popUp ? 1u : 0u};
        over.adjust(-20, -20, 20, 20);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, std::int16_t(over.x()), std::int16_t(over.y()),
                          std::uint16_t(over.width()), std::uint16_t(over.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (!popUp)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, state_, XCB_ATOM_ATOM, 32, 1, &above_);
        xcb_map_window(c_, w);
        xcb_flush(c_);
        return w;
    }
    void Uncover(xcb_window_t w)
    {
        xcb_destroy_window(c_, w);
        xcb_flush(c_);
    }
    // The cover is still over the backdrop, as the window manager lists it or
    // as the X server stacks the root's children.
    bool StillAbove(xcb_window_t w)
    {
        const std::vector<std::uint32_t> order = Property(root_, stacking_, XCB_ATOM_WINDOW);
        const auto b = std::find(order.begin(), order.end(), backdrop_), i = std::find(order.begin(), order.end(), w);
        if (b != order.end() && i != order.end() && i > b)
            return true;
        std::vector<xcb_window_t> children;
        if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr)) {
            const xcb_window_t* ids = xcb_query_tree_children(tree);
            children.assign(ids, ids + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        const auto backdropTop = std::find(children.begin(), children.end(), TopLevel(backdrop_));
        const auto coverTop = std::find(children.begin(), children.end(), TopLevel(w));
        return backdropTop == children.end() || coverTop == children.end() || coverTop > backdropTop;
    }

    // Reads events until done() holds or ms pass; pong(serial) is told of
    // every answered ping on the way. True when done() held.
    bool WaitUntil(const std::function<bool()>& done, double ms, const std::function<void(std::uint32_t)>& pong = {})
    {
        const double end = Ms() + ms;
        if (done())
            return true;
        for (;;) {
            bool changed = false;
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                    if (m->type == protocols_ && m->data.data32[0] == ping_ && pong)
                        pong(m->data.data32[1]);
                }
                // A window restacked: the root's children as the X server has them.
                if ((e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY)
                    changed = true;
                if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                    const auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                    changed = true;
                    if (n->window == front_ && n->atom == state_)
                        ++stateChanges_;
                }
                std::free(e);
            }
            if (changed && done())
                return true;
            const double left = end - Ms();
            if (left <= 0)
                return done();
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&fd, 1, int(std::min(left, 50.0)) + 1);
        }
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return atom;
    }
    std::vector<std::uint32_t> Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
    {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 4096), nullptr);
        std::vector<std::uint32_t> values;
        if (r && r->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    }
    std::vector<xcb_atom_t> State() { return Property(front_, state_, XCB_ATOM_ATOM); }
    xcb_window_t TopLevel(xcb_window_t w)
    {
        for (int depth = 0; depth < 8; ++depth) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            const xcb_window_t parent = tree ? tree->parent : XCB_NONE;
            std::free(tree);
            if (parent == XCB_NONE || parent == root_)
                return w;
            w = parent;
        }
        return w;
    }
    bool FrontAboveBackdrop()
    {
        const std::vector<std::uint32_t> order = Property(root_, stacking_, XCB_ATOM_WINDOW);
        const auto f = std::find(order.begin(), order.end(), front_),
                   b = std::find(order.begin(), order.end(), backdrop_);
        return f != order.end() && b != order.end() && f > b;
    }
    xcb_connection_t* c_;
    xcb_window_t root_ = 0, front_, backdrop_;
    int stateChanges_ = 0;
    xcb_atom_t state_, above_, below_, shaded_, hidden_, stacking_, protocols_, ping_;
};

struct Round {
    double applied = -1;  // the request to the window manager's state change
    double back = -1;     // the request to the main window clean again
};

// One request, timed: when the window manager has carried it out (its first
// write of the state), and when the main window is back above with nothing
// wrong. A window manager may refuse a request (openbox shades no window
// without a title bar): applied then stays -1.
Round TimeOne(Observer& x, xcb_atom_t state)
{
    Round r;
    const int changes = x.StateChanges();
    const double sent = Ms();
    x.PushDown(state);
    x.WaitUntil(
        [&] {
            if (r.applied < 0 && x.StateChanges() > changes)
                r.applied = Ms() - sent;
            return r.applied >= 0 && x.Clean();
        },
        1000);
    if (x.WaitUntil([&] { return x.Clean(); }, 2000))
        r.back = Ms() - sent;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (Program::Executable().isEmpty()) {
        std::fprintf(stderr, "stacking_bench: run it through tests/e2e/run_e2e.sh\n");
        return 2;
    }
    const QString wm = qEnvironmentVariable("E2E_WM", "openbox");
    Program p;
    if (!p.Start() || !p.WaitForWindows(10000) || !p.WaitForStartupEnd(10000)) {
        std::fprintf(stderr, "stacking_bench: start-up not seen\n");
        return 1;
    }
    QTest::qWait(3000);  // the greeting over and the sound device at rest
    const bool coveringOnly = argc > 1 && QByteArray(argv[1]) == "covering";
    const double idleBefore = coveringOnly ? 0 : p.CpuPercent(10000);
    Observer x(p.Form2(), p.Form1());
    if (!x.WaitUntil([&] { return x.Clean(); }, 2000)) {
        std::fprintf(stderr, "stacking_bench: the main window is not above the backdrop at rest\n");
        return 1;
    }

    // Another program's window comes up over the main window, 20 times each,
    // a second apart (the repair budget at rest each time): how long until
    // it is under the backdrop.
    std::printf("| another program's window over the main window (%s, 20 each, %s) | under the backdrop after "
                "(median, p90, max) |\n|---|---|\n",
                qPrintable(wm), Compositing() ? "compositor on" : "no compositor");
    const QRect over = p.Form2Info()->geometry;
    for (const bool popUp : {false, true}) {
        std::vector<double> after;
        int never = 0;
        for (int i = 0; i < 20; ++i) {
            const double shown = Ms();
            const xcb_window_t w = x.Cover(popUp, over);
            if (x.WaitUntil([&] { return !x.StillAbove(w); }, 1000))
                after.push_back(Ms() - shown);
            else
                ++never;
            x.Uncover(w);
            x.WaitUntil([] { return false; }, 1000);
        }
        std::printf("| %s | %.1f / %.1f / %.1f ms%s |\n", popUp ? "override-redirect (a notification)" : "keep-above",
                    Percentile(after, 0.5), Percentile(after, 0.9), Percentile(after, 1.0),
                    never ? qPrintable(QStringLiteral(", %1 not within 1 s").arg(never)) : "");
    }
    if (coveringOnly)
        return 0;

    // Requests one at a time, half a second apart: well inside the repair budget.
    constexpr int kRounds = 40;
    std::printf("| request (%s, %d each) | first write of the state after the request | main window back above "
                "(median, p90, max) "
                "|\n|---|---|---|\n",
                qPrintable(wm), kRounds);
    for (auto [name, atom] : {std::pair{"below, above removed", x.Below()}, std::pair{"shaded", x.Shaded()},
                              std::pair{"minimised", x.Hidden()}}) {
        std::vector<double> applied, back;
        int missed = 0, refused = 0;
        for (int i = 0; i < kRounds; ++i) {
            const Round r = TimeOne(x, atom);
            if (r.back < 0)
                ++missed;
            else if (r.applied < 0)
                ++refused;
            else {
                applied.push_back(r.applied);
                back.push_back(r.back);
            }
            x.WaitUntil([] { return false; }, 500);
        }
        QString notes;
        if (refused)
            notes += QStringLiteral(", %1 refused by the window manager").arg(refused);
        if (missed)
            notes += QStringLiteral(", %1 not back within 3 s").arg(missed);
        if (back.empty())
            std::printf("| %s | never | -%s |\n", name, qPrintable(notes));
        else
            std::printf("| %s | median %.1f ms | %.1f / %.1f / %.1f ms%s |\n", name, Percentile(applied, 0.5),
                        Percentile(back, 0.5), Percentile(back, 0.9), Percentile(back, 1.0), qPrintable(notes));
    }

    // A client that pushes the main window below every 20 ms for 12 s, as a
    // window manager caught in a loop would, and pings it every 100 ms. A
    // push that finds the window back above counts the repair before it.
    constexpr int kFightMs = 12000, kPushMs = 20;
    std::vector<int> repairsPerSecond(kFightMs / 1000 + 1, 0);
    std::vector<double> pingSent, pingAnswer;
    auto pong = [&](std::uint32_t serial) {
        if (serial < pingSent.size() && pingAnswer[serial] < 0)
            pingAnswer[serial] = Ms() - pingSent[serial];
    };
    const qint64 ticksBefore = p.CpuTicks();
    const double start = Ms();
    for (int tick = 0; tick * kPushMs < kFightMs; ++tick) {
        x.WaitUntil([] { return false; }, start + tick * kPushMs - Ms(), pong);
        if (tick > 0 && x.Clean())
            ++repairsPerSecond[std::size_t((Ms() - start) / 1000)];
        x.PushDown(x.Below());
        if (tick % (100 / kPushMs) == 0) {
            pingSent.push_back(Ms());
            pingAnswer.push_back(-1);
            x.Ping(std::uint32_t(pingSent.size() - 1));
        }
    }
    const double fightSeconds = (Ms() - start) / 1000;
    const double fightCpu = 100.0 * double(p.CpuTicks() - ticksBefore) / double(sysconf(_SC_CLK_TCK)) / fightSeconds;
    // The pushing stops; the last repair may wait out the budget's window.
    const double stopped = Ms();
    const bool settled = x.WaitUntil([&] { return x.Clean(); }, 6000, pong);
    const double settleMs = Ms() - stopped;
    x.WaitUntil([] { return false; }, 300, pong);  // the last pings' answers
    if (!settled)
        std::printf("not back above: %s; stacking %s\n", qPrintable(NetWmState(p.Form2()).join(' ')),
                    Run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).trimmed().constData());
    std::vector<double> answered;
    int unanswered = 0;
    for (double a : pingAnswer)
        a < 0 ? void(++unanswered) : answered.push_back(a);
    QString perSecond;
    int total = 0;
    for (std::size_t s = 0; s + 1 < repairsPerSecond.size(); ++s) {
        perSecond += QStringLiteral("%1 ").arg(repairsPerSecond[s]);
        total += repairsPerSecond[s];
    }
    QTest::qWait(3000);
    const double idleAfter = p.CpuPercent(10000);

    std::printf("\n| figure (%s) | measured |\n|---|---|\n", qPrintable(wm));
    std::printf("| a client pushing the main window below every 20 ms for %.0f s: repairs seen, per second | "
                "%d in all; %s|\n",
                fightSeconds, total, qPrintable(perSecond));
    std::printf("| the program's CPU during that fight | %.1f %% of a core |\n", fightCpu);
    std::printf("| the program's answer to the window manager's ping during the fight (median, max) | %.1f / %.1f ms, "
                "%d of %zu unanswered |\n",
                Percentile(answered, 0.5), Percentile(answered, 1.0), unanswered, pingAnswer.size());
    std::printf("| the pushing stops: main window back above after | %s |\n",
                settled ? qPrintable(QStringLiteral("%1 ms").arg(settleMs, 0, 'f', 0)) : "not within 6 s");
    std::printf("| CPU while idle, 10 s, before / after the fight | %.2f %% / %.2f %% |\n", idleBefore, idleAfter);
    return settled && p.Running() ? 0 : 1;
}
