/*
 * Provides the steps shared by end-to-end sessions. They start the program and wait until it is
 * ready, poll that it stays up, press the spacebar and judge the press by the card's pixels, and
 * click Close and judge the exit. Every wait polls with QTest::qWait, which keeps Qt events
 * flowing, under a QDeadlineTimer. The bool helpers that take why report a failure by returning
 * false with the reason written to *why, so why must not be null.
 */
#include "session.h"

#include <QDeadlineTimer>
#include <QTest>

namespace e2e {

QString Describe(const Program& p)
{
    // The exit code and status are reported only once the program has ended.
    if (p.Running())
        return QStringLiteral("still running");
    return QStringLiteral("ended: status %1, %2")
        .arg(p.ExitCode())
        .arg(p.ExitStatus() == QProcess::NormalExit ? "normal exit" : "crashed");
}

bool StartReady(Program& p, Audio& audio, QString* why)
{
    if (!p.Start())
        return *why = "could not start " + Program::Executable(), false;
    if (!p.WaitForWindows(5000))
        return *why = "Form1 and Form2 not both mapped within 5 s; " + Describe(p), false;
    if (!p.WaitForStartupEnd(5000)) {
        // The start time in the name keeps the shots of repeated failures apart.
        Screen::Shot(QStringLiteral("no-check-mark-%1").arg(p.StartedAt()));
        return *why = "no check mark beside Numbers within 5 s; " + Describe(p), false;
    }
    // Quiet before the greeting has begun is not its end.
    if (!audio.Heard(p.StartedAt(), 3000))
        return *why = QStringLiteral("no greeting within 3 s of start"), false;
    // The check mark comes about when the greeting pauses at its comma
    // (300 ms), so only a longer quiet is its end.
    if (!audio.WaitForQuiet(700, 8000))
        return *why = QStringLiteral("the greeting did not end within 8 s"), false;
    return true;
}

bool StaysRunning(Program& p, int ms)
{
    // Polls every 20 ms and returns false as soon as the program is gone. It checks once more when
    // the deadline passes.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (!p.Running())
            return false;
        QTest::qWait(20);
    }
    return p.Running();
}

void Press() { Input::Keys({"space"}); }

bool PressesPlay(Program& p, int presses)
{
    // Each press is judged against the card image taken just before it. The first change of more
    // than 200 pixels within 1.5 s succeeds, and a count of zero returns false.
    for (int i = 0; i < presses; ++i) {
        QImage before = ReadCard(p.View()).image;
        Press();
        QDeadlineTimer deadline(1500);
        while (!deadline.hasExpired()) {
            if (DifferentPixels(ReadCard(p.View()).image, before) > 200)
                return true;
            QTest::qWait(20);
        }
    }
    return false;
}

CardInk SettledCard(const Program& p)
{
    // Rereads every 30 ms until two reads in a row match. After 1 s it returns the latest read
    // anyway.
    CardInk last = ReadCard(p.View());
    QDeadlineTimer deadline(1000);
    while (!deadline.hasExpired()) {
        QTest::qWait(30);
        CardInk now = ReadCard(p.View());
        if (DifferentPixels(now.image, last.image) == 0)
            return now;
        last = now;
    }
    return last;
}

bool ClosesWithin(Program& p, int ms, QString* why, QPoint close)
{
    const qint64 clicked = NowMs();
    p.ClickClient(close);
    // On a timeout it takes a screenshot and waits up to 5 s more, so the reason says whether the
    // program ended late and after how long. The result is false either way.
    if (!p.WaitForExit(ms)) {
        Screen::Shot("close-missed");
        const qint64 late = NowMs();
        const bool ended = p.WaitForExit(5000);
        return *why = QStringLiteral("still running %1 ms after Close (%2 %3 ms later)")
                          .arg(ms)
                          .arg(ended ? "ended" : "still running")
                          .arg(NowMs() - late),
               false;
    }
    qInfo("ended %lld ms after the click", NowMs() - clicked);
    // A clean end needs both a normal exit and code 0. Anything else is reported through Describe.
    if (p.ExitStatus() != QProcess::NormalExit || p.ExitCode() != 0)
        return *why = Describe(p), false;
    return true;
}

}  // namespace e2e
