#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TComponent.h"
#include "TRichEditStrings.h"
#include "TWinControl.h"

// The text view over Win32: the rich-edit control 1.0 (RICHED32.DLL, window class "RICHEDIT")
// in its 8-bit form, as a plain-text editor of many lines that never wraps. Its scroll bars show
// only while the text does not fit, Enter types nothing, Tab moves the focus on, and the
// selection shows only while it has the focus. The control's own limit is its default
// (EM_EXLIMITTEXT 0: 65,536 characters); the view keeps its capacity by its own count as well,
// since a rich edit may take an insertion beyond its limit and grow it. Typed and pasted text
// that does not fit is refused whole, with RefusalBeep; pasting takes plain text only.
class TRichEdit : public TComponent, public TWinControl {
  public:
    // Owned by `owner`, and a child window of it when the owner is a TWinControl; otherwise a
    // hidden top-level window. Raises EOutOfResources when the control cannot be made.
    explicit TRichEdit(TComponent* owner);
    ~TRichEdit() override;
    std::string ClassName() const override { return "TRichEdit"; }
    TRichEditStrings& Lines() { return lines_; }
    // The control's window; null once the window is gone (its parent destroyed it).
    HWND Handle() const override { return handle_; }

    // The size of the text as SaveToFile writes it.
    int64_t TextBytes() const;

  private:
    friend class TRichEditStrings;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The view's own handling of a message, before or instead of the control's.
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CallControl(UINT message, WPARAM wParam, LPARAM lParam);
    // Moves the focus to the next control of the window in tab order, or the one before.
    void MoveFocus(bool backwards);
    // Replaces the selection by the clipboard's plain text when it fits.
    void PasteText();
    // Whether replacing the selection by `bytes` bytes keeps within the capacity.
    bool FitsInsteadOfSelection(int64_t bytes) const;
    // The lines of the control's text, as Count counts them.
    LineNumber LinesInControl() const;
    // Whether the lines added since the last Clear are still the whole text: the user has not
    // edited it since (the control's modified flag).
    bool HoldsAddedLinesOnly() const;

    TRichEditStrings lines_{*this};
    HWND handle_ = nullptr;
    WNDPROC controlProc_ = nullptr;
    // The lines that Lines().Add put in since the last Clear, with their exact bytes, and their
    // size with line breaks: the control cannot hold NUL, CR or LF inside a line and shows each
    // as a blank. While the user has not edited the text, its lines are read from here, which
    // also spares a filter run reading the control's line count for each line it adds.
    std::vector<Text> addedLines_;
    int64_t addedBytes_ = 0;
    // An update batch switched the control's painting off.
    bool paintingOff_ = false;
};
