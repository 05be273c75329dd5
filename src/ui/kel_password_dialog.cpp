/*
 * Builds the password prompt from the show's texts and runs the access check. AccessCheck reads
 * opt_usepass and opt_pass from section main and runs the prompt through the given runner. It then
 * compares what was typed with the stored password and overwrites both texts. Any exception leaves
 * the result refused.
 */
#include "ui/kel_password_dialog.h"

#include "core/log.h"

namespace kel {

namespace {

UString MainText(const TIniFile *ini, UStringView key, UStringView def) {
  return ini ? ini->ReadString(u"main", key, def) : UString(def);
}

// Overwrites a text that held a password before it is freed.
void Wipe(UString &s) {
  // The writes go through a volatile pointer, so the zeroing is not dropped as dead stores before
  // clear.
  volatile char16_t *p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

} // namespace

TKelPasswordDialog::TKelPasswordDialog(const TIniFile *ini) {
  Text = MainText(ini, u"opt_lng_password_caption", u"Password required");
  SetBounds(0, 0, 260, 98);
  Label = &Add<TDialogStatic>(MainText(ini, u"opt_lng_password_label", u"Enter password:"), 12, 12, 244, 16);
  Input = &Add<TDialogEdit>(u"", 12, 32, 236, 21);
  Input->Password = true;
  Add<TDialogButton>(MainText(ini, u"opt_lng_button_ok", u"OK"), 52, 62, 75, 25, kDialogOk).Default = true;
  Add<TDialogButton>(MainText(ini, u"opt_lng_button_cancel", u"Cancel"), 133, 62, 75, 25, kDialogCancel);
}

bool AccessCheck(const TIniFile *ini, IDialogRunner *runner) {
  bool granted = false;
  try {
    // With no project text, or with the switch off, the show opens without a prompt.
    if (!ini || !ini->ReadBool(u"main", u"opt_usepass", false)) return true;
    if (!runner) {
      KelLog("Password prompt: no way to ask: the show stays closed");
      return false;
    }
    // A show that names no opt_pass falls back to the built-in password.
    UString password = ini->ReadString(u"main", u"opt_pass", kBuiltInShowPassword);
    TKelPasswordDialog prompt(ini);
    const int result = runner->Run(prompt);
    // Access needs both the OK result and an exact, case-sensitive match. Typing the right text
    // and then cancelling still refuses.
    granted = result == kDialogOk && prompt.Input->Text == password;
    Wipe(prompt.Input->Text);
    Wipe(password);
    KelLog("Password prompt: ", granted ? "granted" : "refused");
  } catch (const std::exception &) {
    // An error while asking keeps the show closed.
    granted = false;
  }
  return granted;
}

} // namespace kel
