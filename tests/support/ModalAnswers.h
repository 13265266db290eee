// Answers for the modal dialogs of the main window's commands, for wxTEST_DIALOG.
#pragma once

#include "Common/ui/PasswordDlg.h"

#include <wx/stattext.h>
#include "tests/support/DialogDriver.h"

#include <functional>
#include <vector>

// The password dialog answered with a password, with Cancel (empty), or with its
// "NEW PASSWORD" button; the messages it was shown with are noted.
class PasswordAnswer : public wxExpectModalBase<PasswordDlg, PasswordAnswer> {
public:
    PasswordAnswer(const wxString& password, std::vector<wxString>* messages = nullptr, bool askNew = false)
        : password_(password), messages_(messages), askNew_(askNew) {}

protected:
    int OnInvoked(PasswordDlg* dlg) const override {
        if (messages_) messages_->push_back(dlg->messageText->GetLabelText());
        if (askNew_) dlg->newPasswordRequested = true;
        if (askNew_ || password_.empty()) return wxID_CANCEL;
        dlg->password = password_;
        return wxID_OK;
    }

private:
    wxString password_;
    std::vector<wxString>* messages_;
    bool askNew_;
};

// Any modal dialog of type D answered by a function of the dialog.
template <class D>
class Answer : public wxExpectModalBase<D, Answer<D>> {
public:
    explicit Answer(std::function<int(D*)> answer) : answer_(std::move(answer)) {}

protected:
    int OnInvoked(D* dlg) const override { return answer_(dlg); }

private:
    std::function<int(D*)> answer_;
};

