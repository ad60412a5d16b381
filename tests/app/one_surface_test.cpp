#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include "app/backdrops.h"
#include "app/form1.h"
#include "app/form2.h"
#include "support/recording_voice.h"
#include "ui/controls.h"

// Where windows cannot keep themselves above others (Wayland), the main
// window is drawn inside the full-screen backdrop: one surface, played and
// closed exactly as the two windows are elsewhere.
namespace {

struct OneSurface {
    OneSurface()
    {
        auto [factory, spoken] = RecordingVoice::Factory();
        log = spoken;
        form1 = new app::Form1([this, factory = factory](app::Form1& backdrop) {
            form2 = new app::Form2(factory, 200);
            form2->SetBackdrop(&backdrop, true);
            return form2.data();
        });
        covers = new app::Backdrops(form1);  // the other screens', as the program makes them
        form1->Show();
        if (!QTest::qWaitForWindowActive(form1))
            qWarning("backdrop did not activate");
    }
    ~OneSurface()
    {
        if (form1 && form1->IsLoaded())
            form1->Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Key(Qt::Key key) const
    {
        QTest::keyPress(form1->windowHandle(), key);
        QTest::keyRelease(form1->windowHandle(), key);
    }
    void ClickOn(QWidget* control, QPoint at = QPoint(-1, -1)) const
    {
        if (at == QPoint(-1, -1))
            at = control->rect().center();
        QTest::mouseClick(form1->windowHandle(), Qt::LeftButton, {}, control->mapTo(form1.data(), at));
    }
    QStringList Spoken() const
    {
        QStringList texts;
        for (const std::string& text : *log)
            texts << QString::fromStdString(text);
        return texts;
    }

    std::shared_ptr<RecordingVoice::Log> log;
    QPointer<app::Form2> form2;
    QPointer<app::Form1> form1;
    app::Backdrops* covers = nullptr;
};

}  // namespace

class OneSurfaceTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindowIsDrawnInsideTheBackdrop()
    {
        OneSurface s;
        QVERIFY(!s.form2->isWindow());
        QCOMPARE(s.form2->window(), s.form1.data());
        QVERIFY(s.form1->windowState() & Qt::WindowFullScreen);
        QVERIFY(s.form2->isVisible());
        QVERIFY(qAbs(s.form2->geometry().center().x() - s.form1->rect().center().x()) <= 1);
        QVERIFY(qAbs(s.form2->geometry().center().y() - s.form1->rect().center().y()) <= 1);
        // The same controls under the same names, the spacebar with the deck.
        for (const char* name : {"cmd1", "cmdNumbersx", "lblPress", "Text1", "ListSound", "Timer1"})
            QVERIFY2(s.form1->findChild<QObject*>(QLatin1String(name)), name);
        QTRY_COMPARE(QApplication::focusWidget(), s.form2->Controls().cmdNumbersx);
        // The backdrop grows or shrinks with its screen: the main window stays centred.
        s.form1->showNormal();
        s.form1->resize(1500, 1000);
        QTRY_VERIFY(qAbs(s.form2->geometry().center().x() - 750) <= 1);
        QVERIFY(qAbs(s.form2->geometry().center().y() - 500) <= 1);
    }

    void playedThroughTheOneSurface()
    {
        OneSurface s;
        const ui::Form2Controls& c = s.form2->Controls();
        QTRY_COMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        s.log->clear();
        s.Key(Qt::Key_Space);
        QCOMPARE(c.lblNumberLetter->Caption(), QStringLiteral("1"));
        QVERIFY(s.Spoken().isEmpty());
        s.Key(Qt::Key_Space);
        QCOMPARE(s.Spoken(), QStringList{" 1"});
        // A click on the card is a press too.
        s.ClickOn(c.lblPress, QPoint(140, 200));
        QCOMPARE(c.lblNumberLetter->Caption(), QStringLiteral("2"));
        // Tab goes between Close and the deck, never out to the backdrop.
        s.Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.cmd1);
        s.Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        s.Key(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), c.cmd1);
        // A key on Close gives the spacebar back to the deck.
        s.Key(Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        QVERIFY(s.form2->IsLoaded());
        // A click on the black beside the main window keeps it playing.
        QTest::mouseClick(s.form1->windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
        s.Key(Qt::Key_Space);
        QCOMPARE(s.Spoken(), (QStringList{" 1", " 2"}));
    }

    // A second screen's backdrop that has the keyboard (a click there, or the
    // compositor's choice at start) passes the keys on: the spacebar plays.
    void keysOnAnotherScreensBackdropPlay()
    {
        OneSurface s;
        QTRY_COMPARE(s.covers->Count(), 1);
        QWidget* cover = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Backdrop") && w->isVisible())
                cover = w;
        QVERIFY(cover);
        QVERIFY(QTest::qWaitForWindowExposed(cover));
        s.log->clear();
        for (int press = 0; press < 2; ++press) {
            QTest::keyPress(cover->windowHandle(), Qt::Key_Space);
            QTest::keyRelease(cover->windowHandle(), Qt::Key_Space);
        }
        QCOMPARE(s.form2->Controls().lblNumberLetter->Caption(), QStringLiteral("1"));
        QCOMPARE(s.Spoken(), QStringList{" 1"});
    }

    // The backdrop's native window made anew (its output's scale changed, its
    // output went): the same window comes back full-screen with the main
    // window inside, the other screens' backdrops with it, and the play goes
    // on where it was.
    void renewedBackdropKeepsEverything()
    {
        OneSurface s;
        const ui::Form2Controls& c = s.form2->Controls();
        QTRY_COMPARE(s.covers->Count(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), c.cmdNumbersx);
        s.log->clear();
        s.Key(Qt::Key_Space);
        QCOMPARE(c.lblNumberLetter->Caption(), QStringLiteral("1"));
        QWindow* before = s.form1->windowHandle();
        QPointer<QWindow> old(before);
        s.form1->Renew();
        QVERIFY(old.isNull());  // a native window of its own, not the old one shown again
        QVERIFY(s.form1->isVisible());
        QVERIFY(s.form1->windowState() & Qt::WindowFullScreen);
        QCOMPARE(s.form2->window(), s.form1.data());
        QVERIFY(s.form2->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(s.form1));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Backdrop"))
                QVERIFY(w->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() == c.cmdNumbersx);
        s.Key(Qt::Key_Space);
        QCOMPARE(s.Spoken(), QStringList{" 1"});
    }

    void closeEndsBoth()
    {
        OneSurface s;
        const int loaded = ui::Form::LoadedCount();
        s.ClickOn(s.form2->Controls().cmd1);
        QCOMPARE(ui::Form::LoadedCount(), loaded - 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(s.form1.isNull());
        QVERIFY(s.form2.isNull());
    }
};

QTEST_MAIN(OneSurfaceTest)
#include "one_surface_test.moc"
