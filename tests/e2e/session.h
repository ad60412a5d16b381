#pragma once
// Steps that every end-to-end session takes: the program started and ready,
// presses judged by the card, Close judged by the exit.

#include <QString>

#include "harness.h"

namespace e2e {

QString Describe(const Program& p);

// Started, both windows mapped, the start-up pause over and the greeting
// heard to its end.
bool StartReady(Program& p, Audio& audio, QString* why);

// Fails early if the program ends while it should be staying up.
bool StaysRunning(Program& p, int ms);

void Press();

// A press either shows a card or speaks the one shown, so two presses change
// the card in a deck played on its own. The third is a margin kept from when
// Tab could hand the spacebar to another deck, whose presses left this deck's
// card on show for its next reveal to show again.
bool PressesPlay(Program& p, int presses = 3);

// Reads the card once two reads in a row agree, so a half-drawn card is not judged.
CardInk SettledCard(const Program& p);

// Ends within ms of a click on Close at this client point, with status 0.
bool ClosesWithin(Program& p, int ms, QString* why, QPoint close = at::kClose.center());

}  // namespace e2e

#define START_READY(p, audio)                                                                                          \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        QVERIFY2(e2e::StartReady((p), (audio), &why_), qPrintable(why_));                                              \
    } while (0)

#define VERIFY_RUNNING(p) QVERIFY2((p).Running(), qPrintable(e2e::Describe(p)))
