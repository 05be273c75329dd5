// The password prompt: a show protected by a password (section "main": opt_usepass,
// opt_pass) asks for it before it opens. Its texts come from the show, so an author can
// translate them.
//
// User-interface thread. The check fails closed: a prompt that cannot be shown, an error
// anywhere, Cancel, Escape, the close box or another text refuse the show. Neither the
// password nor what was typed is ever logged.
#pragma once

#include "text/ini_file.h"
#include "ui/custom_dialog.h"

namespace kel {

// The password of a protected show that names none. It is no secret: it only keeps a show
// whose author switched the prompt on without a password closed to casual viewers.
inline constexpr char16_t kBuiltInShowPassword[] = u"qpzr71mkvtnbxceyo92Ruwd";

class TKelPasswordDialog : public TDialog {
public:
  // Texts from section "main" of the project text (defaults without one).
  explicit TKelPasswordDialog(const TIniFile *projectText);
  TDialogStatic *Label = nullptr;
  TDialogEdit *Input = nullptr;
};

// True when the show may open: at once without opt_usepass; else only when the prompt
// ended with the accept button or Enter and the text typed equals opt_pass exactly. A
// missing runner refuses.
bool AccessCheck(const TIniFile *projectText, IDialogRunner *runner);

} // namespace kel
