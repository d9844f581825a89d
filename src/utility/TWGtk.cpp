#include "TWGtk.h"

#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

void TWGtkMakeNativeWindow(wxWindow* top)
{
#ifdef __WXGTK__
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

void TWGtkPutCursorOnFirstRow(wxListBox* list)
{
    if (list->IsEmpty())
        return;
#ifdef __WXGTK__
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
                gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), side);
                gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), side);
                gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), top);
                return;
            }
#endif
    edit->SetMargins(side, top);
}
