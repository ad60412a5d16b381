#include "app/backdrops.h"
#include "app/command_line.h"
#include "app/form1.h"
#include "app/form2.h"
#include "platform/one_copy.h"
#include "platform/platform.h"
#include "platform/session.h"
#include "platform/x11/key_repeat.h"
#include "ui/application.h"
#include "ui/fonts.h"

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace {

QtMessageHandler gQtsOwn = nullptr;
std::vector<std::pair<QtMsgType, QString>>* gHeldBack = nullptr;

// Without a display Qt gives up with an abort and a core dump, and a word
// that reinstalling may help. The parent gets one line that says what is
// wrong instead; Qt's own lines on the way there are dropped with it.
void OnlyWhyNoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        if (gHeldBack)
            gHeldBack->emplace_back(type, text);
        else if (gQtsOwn)
            gQtsOwn(type, context, text);
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        std::fputs("quibbet: no display to show on (DISPLAY is not set): start it from a desktop session\n", stderr);
    else
        std::fprintf(stderr, "quibbet: the display %s cannot be reached\n", display.constData());
    std::_Exit(1);
}

void PassOnAllButExpected(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!platform::ExpectedNote(context.category, text) && gQtsOwn)
        gQtsOwn(type, context, text);
}

// Qt's lines from making the application that were not the end of it.
void PassOnHeldBack()
{
    std::vector<std::pair<QtMsgType, QString>> held;
    held.swap(*gHeldBack);
    gHeldBack = nullptr;
    qInstallMessageHandler(PassOnAllButExpected);
    for (const auto& [type, text] : held) {
        switch (type) {
        case QtDebugMsg: qDebug().noquote() << text; break;
        case QtInfoMsg: qInfo().noquote() << text; break;
        case QtWarningMsg: qWarning().noquote() << text; break;
        default: qCritical().noquote() << text; break;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Answered before Qt looks for a display.
    const app::CommandLine line = app::ReadCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    if (line.action != app::CommandLine::Action::Play) {
        std::fputs(line.text.c_str(), line.action == app::CommandLine::Action::Refuse ? stderr : stdout);
        return line.status;
    }

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    platform::ChoosePlatform();
    ui::PrepareFonts();
    std::vector<std::pair<QtMsgType, QString>> heldBack;
    gHeldBack = &heldBack;
    gQtsOwn = qInstallMessageHandler(OnlyWhyNoDisplay);
    ui::Application application(qtArgc, qtArgv);
    PassOnHeldBack();

    // A second start brings the running copy's main window forward, as it is,
    // and ends.
    platform::OneCopy oneCopy;
    if (!oneCopy.Claim()) {
        oneCopy.HandOver();
        return 0;
    }
    platform::KeepHeldKeysWhole();

    auto* form1 = new app::Form1([&oneCopy](app::Form1& backdrop) {
        auto* form2 = new app::Form2(speech::MakeVoice);
        form2->SetBackdrop(&backdrop, platform::OneSurface());
        QObject::connect(&oneCopy, &platform::OneCopy::Wanted, form2, [form2] { form2->Show(); });
        return form2;
    });
    // The other screens; goes with form1. In the login screen's session cage
    // lays the backdrop over every screen itself, and would lay each cover
    // over all of them too, above the main window.
    if (!platform::InKioskSession())
        new app::Backdrops(form1);
    form1->Show();

    int status = 0;
    if (ui::Form::LoadedCount() > 0)
        status = application.exec();
    // Unloaded windows are deleted late; let them go before the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
