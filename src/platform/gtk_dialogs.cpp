/*
 * Runs the player's native dialogs, printing and file saving on GTK 3, all on the user-interface
 * thread. The dialog, screen and print entries start GTK on first use and fail when it cannot
 * start. A TNativeDialog is laid out at fixed pixel positions, and its widget signals reach the
 * caller's TNativeDialogEvents through TItemLink records until a command handler ends the run.
 * Each modal run holds a TModalRun so the caller's tick keeps firing every 50 ms. New dialogs are
 * made transient for the innermost running box, else for the foreign show window. The printer
 * settings and page setup chosen are kept for the whole process and reused by later print jobs.
 */
#include "platform/gtk_dialogs.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/log.h"

namespace kel {

namespace {

// Started once; only the user-interface thread gets here.
bool StartGtk() {
  // -1 means not tried yet, 1 started, 0 failed. A failure is kept, so GTK is tried only once and
  // later calls fail at once.
  static int state = -1;
  if (state < 0) {
    // The player's numbers are read with the C locale: GTK must not change it.
    gtk_disable_setlocale();
    state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
    if (!state) KelLog("GTK cannot start (no display)");
  }
  return state == 1;
}

// Runs the main loop until nothing is pending, so the destruction of a dialog has been handled
// before its caller goes on.
void Flush() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// ---- what the dialogs belong to ----
uint64_t gOwnerId = 0;          // the show window
GdkWindow *gOwner = nullptr;    // GDK's view of it, made on first use
std::vector<GtkWindow *> gBoxes; // the boxes running now, innermost last

// Wraps the X11 window id only once and keeps that reference. On a display other than X11, or when
// wrapping fails, the id is reset to 0, so later calls return nullptr without trying again.
GdkWindow *OwnerWindow() {
  if (gOwner || gOwnerId == 0) return gOwner;
  GdkDisplay *display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display))
    gOwner = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(gOwnerId));
  if (!gOwner) {
    KelLog("Dialogs: the show window is no window of GTK's display; dialogs stand alone");
    gOwnerId = 0;
  }
  return gOwner;
}

GtkWindow *InnermostBox() { return gBoxes.empty() ? nullptr : gBoxes.back(); }

// Makes a new dialog the transient of what it belongs to: the innermost box running, else
// the show window. Before the dialog is shown.
void KeepOverOwner(GtkWindow *dialog) {
  // A running box comes first, so a dialog opened from a box stays over that box and not over the
  // show window behind it.
  if (GtkWindow *box = InnermostBox()) {
    gtk_window_set_transient_for(dialog, box);
    return;
  }
  GdkWindow *owner = OwnerWindow();
  if (!owner) return;
  // Realizing gives the dialog its own GdkWindow; the foreign owner can only be set at the GDK
  // level, since it is no GtkWindow.
  gtk_widget_realize(GTK_WIDGET(dialog));
  if (GdkWindow *own = gtk_widget_get_window(GTK_WIDGET(dialog))) gdk_window_set_transient_for(own, owner);
}

// ---- the caller's ticks while a dialog runs ----
std::function<void()> gTick;
// Depth of the nested modal runs; gTickSource holds the id of the timeout added by the outermost
// run.
int gRunning = 0;
guint gTickSource = 0;

gboolean OnTick(gpointer) {
  if (gTick) gTick();
  return G_SOURCE_CONTINUE;
}

// Held while a dialog runs modally; the outermost one ticks.
class TModalRun {
public:
  // Only the outermost run adds the timeout, and only when a tick was set at that moment. Runs
  // nested inside it share that timeout.
  TModalRun() {
    if (gRunning++ == 0 && gTick) gTickSource = g_timeout_add(50, OnTick, nullptr);
  }
  ~TModalRun() {
    // The last run to end removes the timeout. A source id of 0 covers runs that started without a
    // tick.
    if (--gRunning == 0 && gTickSource) {
      g_source_remove(gTickSource);
      gTickSource = 0;
    }
  }
  TModalRun(const TModalRun &) = delete;
  TModalRun &operator=(const TModalRun &) = delete;
};

// State shared by every callback of one RunGtkDialog call. Ended is what stops its event loop.
struct TRunState {
  const TNativeDialogEvents *Events = nullptr;
  bool Ended = false;
};

// Forwards a command only while the run is still going and returns whether it has ended. Without a
// Command handler nothing ends the run, neither closing, Escape nor Enter.
bool Command(TRunState &state, size_t item, int id) {
  if (state.Ended || !state.Events->Command) return state.Ended;
  state.Ended = state.Events->Command(item, id);
  return state.Ended;
}

// One link per item, owned by RunGtkDialog's links vector; Index is the item's position in
// dialog.Items and Id its own id.
struct TItemLink {
  TRunState *State;
  size_t Index;
  int Id;
};

void OnClicked(GtkButton *, gpointer data) {
  auto *link = static_cast<TItemLink *>(data);
  Command(*link->State, link->Index, link->Id);
}

// Reports only the new check state; a toggle never ends the run.
void OnToggled(GtkToggleButton *button, gpointer data) {
  auto *link = static_cast<TItemLink *>(data);
  if (link->State->Events->Toggled) link->State->Events->Toggled(link->Index, gtk_toggle_button_get_active(button));
}

void OnEntryChanged(GtkEditable *editable, gpointer data) {
  auto *link = static_cast<TItemLink *>(data);
  if (link->State->Events->Edited) link->State->Events->Edited(link->Index, gtk_entry_get_text(GTK_ENTRY(editable)));
}

// The whole text is sent on every change. It is a copy that is freed once the handler returns, so
// a handler must copy it to keep it.
void OnBufferChanged(GtkTextBuffer *buffer, gpointer data) {
  auto *link = static_cast<TItemLink *>(data);
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buffer, &a, &b);
  gchar *text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
  if (link->State->Events->Edited) link->State->Events->Edited(link->Index, text);
  g_free(text);
}

// Closing the window sends command 2 with no item (SIZE_MAX). Returning TRUE stops GTK from
// destroying the window, which then stays until a handler ends the run.
gboolean OnDelete(GtkWidget *, GdkEvent *, gpointer data) {
  Command(*static_cast<TRunState *>(data), SIZE_MAX, 2);
  return TRUE; // the run ends the window itself
}

gboolean OnKey(GtkWidget *window, GdkEventKey *event, gpointer data) {
  auto &state = *static_cast<TRunState *>(data);
  // Escape sends command 2, the same as closing, and Enter sends command 1; both go with SIZE_MAX
  // as the item.
  if (event->keyval == GDK_KEY_Escape) {
    Command(state, SIZE_MAX, 2);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_ISO_Enter) {
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
    // A focused push button takes Enter itself; a multi-line edit keeps its new line.
    if (focus && ((GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) || GTK_IS_TEXT_VIEW(focus))) return FALSE;
    Command(state, SIZE_MAX, 1);
    return TRUE;
  }
  return FALSE;
}

// The provider is added to one widget's style context at application priority, above the theme, so
// each widget must be styled one by one.
void Style(GtkWidget *widget, GtkCssProvider *css) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

struct TSurfaceFree {
  void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};

// A cairo copy of the picture (alpha ignored: paper is white).
std::unique_ptr<cairo_surface_t, TSurfaceFree> PictureSurface(const TPrintPicture &p) {
  // Rejects an empty picture and a stride shorter than one row of 4-byte pixels. The row size is
  // computed in 64 bits, so a large width cannot overflow it.
  if (!p.Pixels || p.Width <= 0 || p.Height <= 0 || p.Stride < int64_t{p.Width} * 4) return nullptr;
  // RGB24 also uses 4 bytes a pixel with the top byte unused, and rows are copied unchanged. The
  // picture's bytes must therefore already be in cairo's native 32-bit order.
  std::unique_ptr<cairo_surface_t, TSurfaceFree> s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.Width, p.Height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Flushing before writing the data and marking it dirty afterwards is what cairo requires for
  // direct pixel access.
  cairo_surface_flush(s.get());
  unsigned char *dst = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int32_t y = 0; y < p.Height; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * stride, p.Pixels + y * p.Stride, static_cast<size_t>(p.Width) * 4);
  cairo_surface_mark_dirty(s.get());
  return s;
}

// What the process keeps of the printer chosen.
GtkPrintSettings *gSettings = nullptr;
GtkPageSetup *gPageSetup = nullptr;
// The printer set-up chose a real printer: printing goes there without a dialog.
bool gDirectPrinter = false;

// A new reference is taken before the old one is dropped, so the caller may release its own right
// after. Nullptr, or the settings already kept, leaves everything as it is.
void KeepSettings(GtkPrintSettings *settings) {
  if (!settings || settings == gSettings) return;
  g_object_ref(settings);
  if (gSettings) g_object_unref(gSettings);
  gSettings = settings;
}

void KeepPageSetup(GtkPageSetup *setup) {
  if (!setup || setup == gPageSetup) return;
  g_object_ref(setup);
  if (gPageSetup) g_object_unref(gPageSetup);
  gPageSetup = setup;
}

// The desktop's paper with its own margins, stated in full so that the page drawn on and
// the page printed are the same.
GtkPageSetup *NewPageSetup() {
  GtkPageSetup *setup = gtk_page_setup_new();
  GtkPaperSize *paper = gtk_paper_size_new(gtk_paper_size_get_default());
  gtk_page_setup_set_paper_size_and_default_margins(setup, paper);
  gtk_paper_size_free(paper);
  return setup;
}

// Drawn tells the caller whether the single page was really drawn; a cancelled draw leaves it
// false.
struct TPrintJob {
  const TPrintPicture *Picture;
  bool Drawn = false;
};

void OnDrawPage(GtkPrintOperation *op, GtkPrintContext *context, gint, gpointer data) {
  auto *job = static_cast<TPrintJob *>(data);
  // The page size in the print context's units, floored to whole units for FitPictureToPage.
  const auto pw = static_cast<int64_t>(std::floor(gtk_print_context_get_width(context)));
  const auto ph = static_cast<int64_t>(std::floor(gtk_print_context_get_height(context)));
  KelLog("Print page: ", pw, " x ", ph, " at ", gtk_print_context_get_dpi_x(context), " dpi");
  job->Drawn = DrawPictureOnPage(gtk_print_context_get_cairo_context(context), *job->Picture, pw, ph);
  if (!job->Drawn) gtk_print_operation_cancel(op); // the page is not finished: the job is aborted
}

} // namespace

bool GtkAvailable() { return StartGtk(); }

void SetGtkDialogOwner(uint64_t x11Window) {
  // A new id drops the wrapped window, and OwnerWindow wraps the new one on its next use. An id of
  // 0 makes dialogs stand alone.
  if (x11Window == gOwnerId) return;
  if (gOwner) g_object_unref(gOwner);
  gOwner = nullptr;
  gOwnerId = x11Window;
}

void SetGtkDialogTick(std::function<void()> tick) { gTick = std::move(tick); }

// Gives 96 when GTK cannot start or the screen reports no resolution.
int GtkScreenDpi() {
  if (!StartGtk()) return 96;
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  return dpi > 0 ? static_cast<int>(std::lround(dpi)) : 96;
}

bool GtkScreenAreas(int32_t &x, int32_t &y, int32_t &w, int32_t &h, int32_t &workX, int32_t &workY, int32_t &workW,
                    int32_t &workH) {
  if (!StartGtk()) return false;
  GdkDisplay *display = gdk_display_get_default();
  // Uses the primary monitor, else monitor 0; false when the display has neither.
  GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  GdkRectangle r, work;
  gdk_monitor_get_geometry(monitor, &r);
  gdk_monitor_get_workarea(monitor, &work);
  x = r.x, y = r.y, w = r.width, h = r.height;
  workX = work.x, workY = work.y, workW = work.width, workH = work.height;
  return true;
}

bool RunGtkDialog(const TNativeDialog &dialog, const TNativeDialogEvents &events) {
  if (!StartGtk()) return false;
  TRunState state;
  state.Events = &events;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), dialog.Title.c_str());
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  GtkCssProvider *css = gtk_css_provider_new();
  // The font size is clamped to 6..96 px, so 120 becomes 96. The other rules drop GTK's minimum
  // heights and most padding, so widgets can take the small item sizes given.
  const std::string rules = "* { font-size: " + std::to_string(std::clamp(dialog.FontPixels, 6, 96)) +
                            "px; } button, entry { min-height: 0; padding: 0 4px; } checkbutton { padding: 0; }";
  gtk_css_provider_load_from_data(css, rules.c_str(), -1, nullptr);
  // The fixed container places each item at its own X and Y with its own size, in pixels.
  GtkWidget *fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, dialog.Width, dialog.Height);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  // The links live on the heap, so their addresses stay put while the vector grows; the signal
  // handlers keep these pointers.
  std::vector<std::unique_ptr<TItemLink>> links;
  GtkWidget *defaultButton = nullptr, *firstFocus = nullptr;
  for (size_t i = 0; i < dialog.Items.size(); ++i) {
    const TNativeItem &item = dialog.Items[i];
    links.push_back(std::make_unique<TItemLink>(TItemLink{&state, i, item.Id}));
    TItemLink *link = links.back().get();
    GtkWidget *w = nullptr;
    switch (item.Kind) {
    case TNativeItemKind::Button:
      w = gtk_button_new_with_label(item.Text.c_str()); // plain: no mnemonic
      g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), link);
      // The last item marked Default wins. It gets focus only when no editable field is there to
      // take it.
      if (item.Default) defaultButton = w;
      break;
    case TNativeItemKind::CheckBox:
      w = gtk_check_button_new_with_label(item.Text.c_str());
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), item.Checked);
      g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), link);
      break;
    case TNativeItemKind::Edit:
      if (item.MultiLine) {
        GtkWidget *view = gtk_text_view_new();
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
        gtk_text_buffer_set_text(buffer, item.Text.c_str(), -1);
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view), !item.ReadOnly);
        g_signal_connect(buffer, "changed", G_CALLBACK(OnBufferChanged), link);
        // The scrolled window is what gets placed and sized. The common styling below reaches only
        // that, so the view inside is styled here.
        w = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(w), view);
        Style(view, css);
        if (!firstFocus && !item.ReadOnly) firstFocus = view; // a text only shown takes no focus
      } else {
        w = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(w), item.Text.c_str());
        gtk_entry_set_visibility(GTK_ENTRY(w), !item.Password);
        gtk_editable_set_editable(GTK_EDITABLE(w), !item.ReadOnly);
        if (item.Password) gtk_entry_set_input_purpose(GTK_ENTRY(w), GTK_INPUT_PURPOSE_PASSWORD);
        g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), link);
        if (!firstFocus && !item.ReadOnly) firstFocus = w;
      }
      break;
    case TNativeItemKind::Static: {
      w = gtk_label_new(item.Text.c_str()); // plain text, never markup
      gtk_label_set_xalign(GTK_LABEL(w), 0);
      gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
      break;
    }
    }
    Style(w, css);
    // A width or height below 1 becomes 1 px.
    gtk_widget_set_size_request(w, std::max(1, item.Width), std::max(1, item.Height));
    gtk_fixed_put(GTK_FIXED(fixed), w, item.X, item.Y);
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), &state);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), &state);
  // The position given is used as is; without one the window is centred on the screen.
  if (dialog.Position) {
    gtk_window_move(GTK_WINDOW(window), dialog.Position->first, dialog.Position->second);
  } else {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  // Called before the window is shown, as KeepOverOwner requires.
  KeepOverOwner(GTK_WINDOW(window));
  // The tick starts before the window shows. It stops when the function returns, after the window
  // is gone.
  TModalRun run;
  gtk_widget_show_all(window);
  if (firstFocus) gtk_widget_grab_focus(firstFocus);
  else if (defaultButton) gtk_widget_grab_focus(defaultButton);
  gtk_window_present(GTK_WINDOW(window));
  // Pushed after KeepOverOwner, which would otherwise make the window transient for itself. The
  // loop below then runs GTK until a Command handler returns true, and all handlers run inside it.
  gBoxes.push_back(GTK_WINDOW(window)); // the dialogs it opens belong to it
  while (!state.Ended) gtk_main_iteration();
  gBoxes.pop_back();
  // Destroyed only after the loop, so no signal can reach the links or the state once they go out
  // of scope.
  gtk_widget_destroy(window);
  g_object_unref(css);
  Flush();
  return true;
}

// Fits w x h into the page, keeps its aspect ratio and centres it; any size that is not positive
// gives the empty placement. Example: 1920 x 1080 on a 595 x 842 page gives a width of
// 1920*842/1080 = 1496, which is not below 595. The width is then 595 and the height 1080*595/1920
// = 334, with X = 0 and Y = (842-334)/2 = 254.
TPagePlacement FitPictureToPage(int64_t w, int64_t h, int64_t pw, int64_t ph) {
  if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return {};
  TPagePlacement p;
  p.Width = w * ph / h;
  if (p.Width < pw) {
    p.Height = ph;
  } else {
    p.Width = pw;
    p.Height = h * pw / w;
  }
  p.X = (pw - p.Width) / 2;
  p.Y = (ph - p.Height) / 2;
  return p;
}

bool DrawPictureOnPage(cairo_t *cr, const TPrintPicture &picture, int64_t pw, int64_t ph) {
  const TPagePlacement at = FitPictureToPage(picture.Width, picture.Height, pw, ph);
  // False for a null context or a placement with no area.
  if (!cr || at.Width <= 0 || at.Height <= 0) return false;
  auto surface = PictureSurface(picture);
  if (!surface) return false;
  cairo_save(cr);
  cairo_translate(cr, static_cast<double>(at.X), static_cast<double>(at.Y));
  // Maps picture pixels onto the placement, so the rectangle below, given in picture units, covers
  // exactly the area placed.
  cairo_scale(cr, static_cast<double>(at.Width) / picture.Width, static_cast<double>(at.Height) / picture.Height);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  // PAD repeats the edge pixels, so filtering at the scaled borders does not fade toward
  // transparent black.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, picture.Width, picture.Height);
  cairo_fill(cr);
  cairo_restore(cr);
  // cairo's error state stays once set, so any earlier error on the context also gives false.
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

bool GtkPrinterSetup(const std::string &title) {
  if (!StartGtk()) return false;
  GtkWidget *dialog = gtk_print_unix_dialog_new(title.c_str(), InnermostBox());
  KeepOverOwner(GTK_WINDOW(dialog));
  // The kept settings and page setup preselect the previous choice.
  if (gSettings) gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(dialog), gSettings);
  if (gPageSetup) gtk_print_unix_dialog_set_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), gPageSetup);
  // Nothing is printed here: the confirming button says what it does.
  if (GtkWidget *ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))
    gtk_button_set_label(GTK_BUTTON(ok), "_Select");
  TModalRun run;
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  bool chosen = false;
  if (response == GTK_RESPONSE_OK) {
    // This is a new reference, dropped once KeepSettings has taken its own.
    GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog));
    GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
    // Writes the selected printer's name into the settings, which is how later print jobs find it.
    if (printer) gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
    // A printer standing for a file cannot be printed on without the print dialog.
    gDirectPrinter = printer && !gtk_printer_is_virtual(printer);
    KelLog("Printer chosen: ", printer ? gtk_printer_get_name(printer) : "(none)",
           gDirectPrinter ? "" : " (printing goes through the print dialog)");
    KeepSettings(settings);
    g_object_unref(settings);
    // The dialog's page setup is not a new reference, so it is not released here.
    KeepPageSetup(gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(dialog)));
    chosen = true;
  }
  gtk_widget_destroy(dialog);
  Flush();
  return chosen;
}

bool GtkPrintPicture(const TPrintPicture &picture, const std::string &title, bool landscape,
                     const std::string &pdfPath) {
  if (!StartGtk()) return false;
  GtkPrintOperation *op = gtk_print_operation_new();
  if (gSettings) gtk_print_operation_set_print_settings(op, gSettings);
  // A copy, so the orientation set below changes only this job until the setup is kept at the end.
  GtkPageSetup *setup = gPageSetup ? gtk_page_setup_copy(gPageSetup) : NewPageSetup();
  gtk_page_setup_set_orientation(setup, landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_print_operation_set_default_page_setup(op, setup);
  gtk_print_operation_set_job_name(op, title.c_str());
  gtk_print_operation_set_n_pages(op, 1);
  TPrintJob job{&picture};
  g_signal_connect(op, "draw-page", G_CALLBACK(OnDrawPage), &job);
  // Order of choice: a PDF path exports without any dialog; else a real printer chosen in the
  // printer set-up prints straight away; else the print dialog opens.
  GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
  if (!pdfPath.empty()) {
    action = GTK_PRINT_OPERATION_ACTION_EXPORT;
    gtk_print_operation_set_export_filename(op, pdfPath.c_str());
  } else if (gDirectPrinter && gSettings && gtk_print_settings_get_printer(gSettings)) {
    action = GTK_PRINT_OPERATION_ACTION_PRINT;
  }
  GError *error = nullptr;
  TModalRun run;
  // draw-page fires during this call with job pointing at the local above; the innermost box, if
  // any, is the parent.
  const GtkPrintOperationResult result = gtk_print_operation_run(op, action, InnermostBox(), &error);
  if (error) {
    KelLog("Printing failed: ", error->message);
    g_error_free(error);
  }
  // Counts as printed only when the operation applied and the page was drawn; a cancel from
  // OnDrawPage leaves Drawn false.
  const bool printed = result == GTK_PRINT_OPERATION_RESULT_APPLY && job.Drawn;
  // Settings after an export are not kept, so a PDF export never replaces the printer chosen.
  if (printed && pdfPath.empty()) KeepSettings(gtk_print_operation_get_print_settings(op));
  // The orientation stays with the printer.
  KeepPageSetup(setup);
  // KeepPageSetup took its own reference; this drops the copy's first one.
  g_object_unref(setup);
  g_object_unref(op);
  Flush();
  return printed;
}

bool CairoPrintPictureToPdf(const TPrintPicture &picture, const std::string &title, bool landscape,
                            const std::string &pdfPath) {
  // A4 in points.
  double w = 595.2756, h = 841.8898;
  if (landscape) std::swap(w, h);
  // A surface that failed is still an object and must be destroyed.
  cairo_surface_t *surface = cairo_pdf_surface_create(pdfPath.c_str(), w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_t *cr = cairo_create(surface);
  // The A4 size is floored to 595 x 841 points for the placement.
  const bool drawn = DrawPictureOnPage(cr, picture, static_cast<int64_t>(w), static_cast<int64_t>(h));
  // The page is emitted and the file finished even when drawing failed; the result is then false.
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool ok = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

std::optional<std::string> GtkSaveFileName(const std::string &title, const std::string &proposedName,
                                           const std::string &filterPattern) {
  if (!StartGtk()) return std::nullopt;
  GtkWidget *dialog = gtk_file_chooser_dialog_new(title.c_str(), InnermostBox(), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks before an existing file is replaced, so the path returned may name a file the user
  // chose to overwrite.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, proposedName.c_str());
  // The pattern is also the filter's visible name. An empty pattern adds no filter, so every file
  // is listed.
  if (!filterPattern.empty()) {
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filterPattern.c_str());
    gtk_file_filter_add_pattern(filter, filterPattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  KeepOverOwner(GTK_WINDOW(dialog));
  TModalRun run;
  std::optional<std::string> path;
  // nullopt on cancel or close, or when the chosen file has no local path.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
    if (gchar *name = gtk_file_chooser_get_filename(chooser)) {
      path = name;
      g_free(name);
    }
  gtk_widget_destroy(dialog);
  Flush();
  return path;
}

void GtkMessage(const std::string &text) {
  if (!StartGtk()) return;
  // The text goes through "%s", so percent signs in it are shown as they are.
  GtkWidget *dialog = gtk_message_dialog_new(InnermostBox(), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "%s", text.c_str());
  KeepOverOwner(GTK_WINDOW(dialog));
  TModalRun run;
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  Flush();
}

} // namespace kel
