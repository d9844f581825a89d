/*
 * Does the window-system work the toolkit leaves out, through GTK calls where the build is for
 * GTK: realizing a top-level window early, reading and moving its frame, telling whether an X11
 * window manager has framed it yet and hearing when the frame's edges change, suspending a default
 * button, placing a list's cursor without a selection, setting a multi-line field's margins, and
 * exposing a widget to screen readers as a link. Without GTK (or, for the frame checks, without
 * X11) each function falls back to the toolkit's own call or does nothing and returns false. The
 * functions share no state; each callback's heap data is freed by GLib's destroy notifier.
 */
#include "TWGtk.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#endif

void TWGtkMakeNativeWindow(wxWindow* top)
{
#ifdef __WXGTK__
    // Realizing creates the GdkWindow before the window is shown, so the frame functions below,
    // which give up without one, have a window to ask.
    if (GtkWidget* widget = top->GetHandle())
        gtk_widget_realize(widget);
#else
    (void)top;
#endif
}

bool TWGtkGetFrameRect(wxWindow* top, wxRect& frame)
{
#ifdef __WXGTK__
    GtkWidget* widget = top->GetHandle();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!window)
        return false;
    GdkRectangle extents{};
    gdk_window_get_frame_extents(window, &extents);
    // An empty or negative size is no usable frame, so the caller is told false rather than given
    // a zero rectangle.
    if (extents.width <= 0 || extents.height <= 0)
        return false;
    frame = wxRect(extents.x, extents.y, extents.width, extents.height);
    return true;
#else
    (void)top;
    (void)frame;
    return false;
#endif
}

void TWGtkMoveFrame(wxWindow* top, const wxPoint& to)
{
#ifdef __WXGTK__
    // The window's gravity is the toolkit's default, north-west: the place
    // is the frame's top left corner.
    if (GtkWidget* widget = top->GetHandle(); widget && GTK_IS_WINDOW(widget))
        gtk_window_move(GTK_WINDOW(widget), to.x, to.y);
#else
    top->Move(to);
#endif
}

bool TWGtkAwaitsFrame(wxWindow* top)
{
#if defined(__WXGTK__) && defined(GDK_WINDOWING_X11)
    GtkWidget* widget = top->GetHandle();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    // Only an X11 window can be asked for its parent in the window tree; any other backend answers
    // false.
    if (!window || !GDK_IS_X11_WINDOW(window))
        return false;
    // A manager says so on the root window; one that does not frames
    // nothing the program could wait for.
    if (!gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                             gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")))
        return false;
    GdkDisplay* display = gdk_window_get_display(window);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The error trap keeps an X error (the window gone meanwhile) from ending the program; a
    // failed query shows as status 0 instead.
    gdk_x11_display_error_trap_push(display);
    const Status status = XQueryTree(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), &root, &parent,
                                     &children, &count);
    gdk_x11_display_error_trap_pop_ignored(display);
    // XQueryTree allocates the list of children, which is not needed here but must still be freed
    // with XFree.
    if (children)
        XFree(children);
    // Framed, the window is a child of the manager's frame.
    return status != 0 && parent == root;
#else
    (void)top;
    return false;
#endif
}

void TWGtkWatchFrameEdges(wxWindow* top, std::function<void()> told)
{
#if defined(__WXGTK__) && defined(GDK_WINDOWING_X11)
    GtkWidget* widget = top->GetHandle();
    if (!widget || !GTK_IS_WINDOW(widget))
        return;
    // Without the property-change mask GTK delivers no property-notify-event for this window.
    gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
    using Told = std::function<void()>;
    // The callback is moved to the heap and owned by the connection: the destroy notifier deletes
    // it when the handler is disconnected or the widget destroyed. Returning FALSE lets other
    // handlers see the event too.
    g_signal_connect_data(
        widget, "property-notify-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventProperty* event, gpointer data) -> gboolean {
            if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
                (*static_cast<Told*>(data))();
            return FALSE;
        }),
        new Told(std::move(told)), [](gpointer data, GClosure*) { delete static_cast<Told*>(data); },
        GConnectFlags(0));
#else
    (void)top;
    (void)told;
#endif
}

void TWGtkNoDefaultButtonForThisEvent(wxWindow* top, wxButton* button)
{
#ifdef __WXGTK__
    GtkWidget* widget = top->GetHandle();
    if (!widget || !GTK_IS_WINDOW(widget) || !button)
        return;
    // With no default, an Enter key in the event under way activates no button.
    gtk_window_set_default(GTK_WINDOW(widget), nullptr);
    // Above the priority of the display's events: a key already queued
    // finds the default in place again.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            // The weak reference is null when the button was destroyed before this ran, so a
            // closed dialog is not touched; the source runs once and its notifier frees the
            // reference.
            if (wxButton* again = static_cast<wxWeakRef<wxButton>*>(data)->get())
                again->SetDefault();
            return G_SOURCE_REMOVE;
        },
        new wxWeakRef<wxButton>(button), [](gpointer data) { delete static_cast<wxWeakRef<wxButton>*>(data); });
#else
    (void)top;
    (void)button;
#endif
}

void TWGtkPutCursorOnFirstRow(wxListBox* list)
{
    // An empty list has no first row for the path to name.
    if (list->IsEmpty())
        return;
#ifdef __WXGTK__
    // Events are off so that the cursor move and the unselect send no selection event to the
    // program's handlers; setting the cursor also selects the row, hence the unselect after it.
    list->GTKDisableEvents();
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(list->m_treeview, first, nullptr, FALSE);
    gtk_tree_path_free(first);
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(list->m_treeview));
    list->GTKEnableEvents();
#else
    list->SetSelection(wxNOT_FOUND);
#endif
}

void TWGtkSetTextMargins(wxTextCtrl* edit, int side, int top)
{
#ifdef __WXGTK__
    // The toolkit's margins reach a single-line field only; a multi-line
    // one is a text view inside a scrolled window.
    if (GtkWidget* scrolled = edit->GetHandle())
        if (GTK_IS_BIN(scrolled))
            if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(scrolled)); view && GTK_IS_TEXT_VIEW(view)) {
                // side goes to both left and right; the text view gets no bottom margin.
                gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), side);
                gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), side);
                gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), top);
                return;
            }
#endif
    edit->SetMargins(side, top);
}

void TWGtkMarkAsLink(wxWindow* link, const wxString& name)
{
#ifdef __WXGTK__
    // The toolkit's own accessibility layer is not built for GTK; GTK's
    // keeps an accessible object for every widget, which a screen reader
    // reads through the desktop's accessibility bus.
    if (GtkWidget* widget = link->GetHandle())
        if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
            atk_object_set_role(accessible, ATK_ROLE_LINK);
            // ATK takes UTF-8 text.
            atk_object_set_name(accessible, name.utf8_str());
        }
#else
    (void)link;
    (void)name;
#endif
}

bool TWGtkReadAccessible(wxWindow* window, wxString& role, wxString& name)
{
#ifdef __WXGTK__
    GtkWidget* widget = window->GetHandle();
    AtkObject* accessible = widget ? gtk_widget_get_accessible(widget) : nullptr;
    if (!accessible)
        return false;
    role = wxString::FromUTF8(atk_role_get_name(atk_object_get_role(accessible)));
    const char* said = atk_object_get_name(accessible);
    // A widget without an accessible name gives a null pointer, which becomes an empty name.
    name = said ? wxString::FromUTF8(said) : wxString();
    return true;
#else
    (void)window;
    (void)role;
    (void)name;
    return false;
#endif
}
