#pragma once

#include <QApplication>
#include <QString>
#include <string>

#include "TComponent.h"

class TForm;

// The program's one application object. It owns the main window, which it deletes after the
// event loop has ended and before Qt shuts down.
class TApplication : public QApplication, public TComponent {
  public:
    // Qt is given no command-line arguments: the program reads none.
    TApplication();
    std::string ClassName() const override { return "TApplication"; }

    // The title: the caption of every error box and the name under which the program is listed.
    static void SetTitle(const QString& title);

    // Builds a form owned by the application into `reference`, which is null when the
    // construction fails. The first form created becomes the main window: the one Run shows and
    // whose closing ends the program.
    template <class Form>
    void CreateForm(Form*& reference);

    // Shows the main window and runs the event loop until it is closed.
    void Run();

  private:
    TForm* mainForm_ = nullptr;
};

template <class Form>
void TApplication::CreateForm(Form*& reference) {
    reference = nullptr;  // and so it stays when the construction raises
    reference = new Form(this);
    if (!mainForm_) mainForm_ = reference;
}
