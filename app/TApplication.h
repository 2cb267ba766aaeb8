#pragma once

#include <QApplication>
#include <QString>
#include <new>
#include <string>

#include "Controls.h"
#include "TComponent.h"

// The program's one application object. It owns the main window, which it deletes after the
// event loop has ended and before Qt shuts down.
class TApplication : public QApplication, public TComponent {
  public:
    // Qt is given no command-line arguments: the program reads none.
    TApplication();
    std::string ClassName() const override { return "TApplication"; }

    // The caption of every error box and the name under which the program is listed.
    static QString Title();
    static void SetTitle(const QString& title);

    // Builds a form owned by the application into `reference`. The reference already points
    // at the form's storage while the form is being built, so code run by its construction
    // can reach it; it is null again when the construction fails. The first form created
    // becomes the main window: the one Run shows and whose closing ends the program.
    template <class Form>
    void CreateForm(Form*& reference);

    // Shows the main window and runs the event loop until it is closed.
    void Run();

  private:
    TForm* mainForm_ = nullptr;
};

template <class Form>
void TApplication::CreateForm(Form*& reference) {
    void* storage = ::operator new(sizeof(Form));
    reference = static_cast<Form*>(storage);
    try {
        new (storage) Form(this);
    } catch (...) {
        reference = nullptr;
        ::operator delete(storage);
        throw;
    }
    if (!mainForm_) mainForm_ = reference;
}
