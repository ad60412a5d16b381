/*
 * Builds the program's two forms, either in one surface or as two windows, and shows the lock
 * notice for each reason, with and without the GNOME and session flags. It checks that the notice
 * lies wholly on the backdrop's screen and that its wrapped text fits inside its margins at no
 * less than the smallest allowed pixel size. It also checks that nothing is drawn over the notice
 * and that it keeps clear of four of the main window's controls. Program owns the forms for one
 * data row and unloads them when the row ends.
 */
#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "app/form1.h"
#include "app/form2.h"
#include "platform/lock_notice.h"
#include "support/recording_voice.h"

// The parent's notice shows every one of its words, whole and uncovered,
// with the main window as the program has it on this screen (the platform's
// configuration: 1024x600 or 1920x1080, at scale 1 or 2): drawn inside the
// backdrop (Wayland) or as a window of its own above it (X11).
namespace {

using Why = platform::LockNotice::Why;

// Shows Form1 as the backdrop, whose callback makes the Form2 main window and ties it to that
// backdrop, then waits until both are exposed; a failed wait only warns, leaving the checks to
// fail.
struct Program {
    explicit Program(bool oneSurface)
    {
        auto [factory, spoken] = RecordingVoice::Factory();
        // The init-capture copies factory because a structured binding cannot be captured by name
        // before C++20; form2 is filled in through this when Form1 calls the callback.
        form1 = new app::Form1([this, oneSurface, factory = factory](app::Form1& backdrop) {
            form2 = new app::Form2(factory, 200);
            form2->SetBackdrop(&backdrop, oneSurface);
            return form2.data();
        });
        form1->Show();
        if (!QTest::qWaitForWindowExposed(form1) || !QTest::qWaitForWindowExposed(form2->window()))
            qWarning("not exposed");
    }
    ~Program()
    {
        if (form1 && form1->IsLoaded())
            form1->Unload();
        if (form2 && form2->IsLoaded())
            form2->Unload();
        // Runs the pending deferred deletions so both forms are gone before the next row builds
        // new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A widget's rectangle in global coordinates, so widgets in different windows can be compared.
    QRect OnScreen(const QWidget* w) const { return QRect(w->mapToGlobal(QPoint()), w->size()); }

    QPointer<app::Form2> form2;
    QPointer<app::Form1> form1;
};

}  // namespace

class NoticeFitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        qInfo("screen %dx%d at scale %g", screen->size().width(), screen->size().height(), screen->devicePixelRatio());
    }

    void everyWordShows_data()
    {
        QTest::addColumn<bool>("oneSurface");
        // why is stored as an int and cast back to Why in the test, so the enum needs no metatype.
        QTest::addColumn<int>("why");
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<bool>("session");
        // Two layouts, two session flags and three notices give 12 rows; only the GNOME-refused
        // rows set gnome.
        for (bool oneSurface : {true, false}) {
            const char* where = oneSurface ? "one surface" : "two windows";
            for (bool session : {false, true}) {
                const char* offered = session ? ", the session offered" : "";
                QTest::addRow("%s: no way%s", where, offered)
                    << oneSurface << int(Why::NoWayOnThisDesktop) << false << session;
                QTest::addRow("%s: GNOME refused%s", where, offered)
                    << oneSurface << int(Why::Refused) << true << session;
                QTest::addRow("%s: refused%s", where, offered) << oneSurface << int(Why::Refused) << false << session;
            }
        }
    }

    void everyWordShows()
    {
        QFETCH(bool, oneSurface);
        QFETCH(int, why);
        QFETCH(bool, gnome);
        QFETCH(bool, session);
        Program p(oneSurface);
        QVERIFY(p.form2 && p.form2->isVisible());
        auto* notice = new platform::LockNotice(p.form1, p.form2);
        notice->Show(Why(why), gnome, session);
        QTRY_VERIFY(notice->isVisible());
        // Lets the shown notice settle before its geometry and font are read.
        QCoreApplication::processEvents();

        // On the screen, whole.
        const QRect screen = p.OnScreen(p.form1);
        const QRect box = p.OnScreen(notice);
        QVERIFY2(screen.contains(box), qPrintable(QStringLiteral("the notice at %1,%2 %3x%4 is off the screen")
                                                      .arg(box.x())
                                                      .arg(box.y())
                                                      .arg(box.width())
                                                      .arg(box.height())));
        // Its words within its box, as the label wraps them.
        const QRect inside =
            notice->contentsRect().adjusted(notice->margin(), notice->margin(), -notice->margin(), -notice->margin());
        // The text area is the contents rectangle less the label's margin on every side; the words
        // are measured there with the label's own alignment and word wrap.
        const QRect words = QFontMetrics(notice->font())
                                .boundingRect(inside, int(notice->alignment()) | Qt::TextWordWrap, notice->text());
        QVERIFY2(inside.contains(words),
                 qPrintable(QStringLiteral("the words need %1x%2, the box holds %3x%4 (type %5 px)")
                                .arg(words.width())
                                .arg(words.height())
                                .arg(inside.width())
                                .arg(inside.height())
                                .arg(notice->font().pixelSize())));
        QVERIFY(notice->font().pixelSize() >= platform::LockNotice::kSmallestPixelSize);

        // Uncovered: what the screen shows there is the notice itself.
        QWidget* surface = notice->window();
        // Draws the notice's area as its window renders it and compares that with the notice drawn
        // alone; a sibling widget over the notice would make the two images differ.
        const QImage drawn = surface->grab(QRect(notice->mapTo(surface, QPoint()), notice->size())).toImage();
        QCOMPARE(drawn.convertToFormat(QImage::Format_RGB32),
                 notice->grab().toImage().convertToFormat(QImage::Format_RGB32));
        // A grab of the backdrop draws only its own widgets, so a separate main window covering
        // the notice can only be caught by geometry.
        if (!oneSurface && surface == p.form1)
            QVERIFY2(!box.intersects(p.OnScreen(p.form2)), "under the main window, a window of its own");

        // Clear of what the parent and the child use.
        for (const char* name : {"cmd1", "lblPress", "cmdNumbers", "FrameSetTimer"}) {
            const auto* control = p.form2->findChild<QWidget*>(QLatin1String(name));
            QVERIFY(control);
            QVERIFY2(!box.intersects(p.OnScreen(control)), name);
        }
    }
};

QTEST_MAIN(NoticeFitTest)
#include "notice_fit_test.moc"
