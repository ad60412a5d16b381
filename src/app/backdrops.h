#pragma once

#include <QObject>
#include <QPointer>
#include <map>

#include "app/form1.h"

class QScreen;
class QWindow;

namespace app {

// Black backdrops over every screen besides the one the start-up backdrop
// covers, made and dropped as screens are plugged in and out, so that a click
// anywhere lands on the program. A click on one of them is a click on the
// start-up backdrop; one of them made active hands the activation back to the
// main window. They show and hide with the start-up backdrop and go with it.
class Backdrops : public QObject {
    Q_OBJECT
public:
    explicit Backdrops(Form1* form1);
    ~Backdrops() override;

    // The screens covered besides the start-up backdrop's own.
    int Count() const { return static_cast<int>(covers_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Sync();
    void Cover(QScreen* screen);
    void HandBack();

    QPointer<Form1> form1_;
    std::map<QScreen*, QPointer<ui::Form>> covers_;
    QPointer<QWindow> followed_;
};

}  // namespace app
