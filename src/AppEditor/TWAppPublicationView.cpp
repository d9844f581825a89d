/*
 * Lists an app's books in a report list, each row owning a heap copy of a book record held as its
 * item data. UpdateData rebuilds the rows from app->books. Adding, removing, moving and editing
 * change app->books first and then rebuild, while an edit of a row's IAP label changes only that
 * row's copy. CopyRowsToApp replaces the app's books with the row copies, both on commit and
 * before the index dialog opens through a replaceable opener. The subscription boxes are read from
 * the app on each rebuild and written back on commit.
 */
#include "TWAppPublicationView.h"

#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/translation.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <iterator>

#include "TWAddress.h"
#include "TWApp.h"
#include "TWEBookLoader.h"
#include "TWEvent.h"
#include "TWHelpSite.h"
#include "TWLink.h"
#include "TWManageIndex.h"
#include "TWMessageBox.h"
#include "TWPublicationEditor.h"
#include "TWSubscriptEdit.h"
#include "TWUtils.h"

// The update-UI entries enable the list buttons from the current selection each time the toolkit
// refreshes them.
wxBEGIN_EVENT_TABLE(TWAppPublicationView, TWAppPage)
    EVT_BUTTON(XRCID("ID_ADDBOOK"), TWAppPublicationView::OnAddBook)
    EVT_BUTTON(XRCID("ID_ADDURLBOOK"), TWAppPublicationView::OnAddURLBook)
    EVT_BUTTON(XRCID("ID_REMOVEBOOK"), TWAppPublicationView::OnRemoveBook)
    EVT_BUTTON(XRCID("ID_MOVEUP"), TWAppPublicationView::OnMoveUp)
    EVT_BUTTON(XRCID("ID_MOVEDOWN"), TWAppPublicationView::OnMoveDown)
    EVT_BUTTON(XRCID("ID_EDITBOOK"), TWAppPublicationView::OnEditBook)
    EVT_BUTTON(XRCID("ID_MANAGEINDEX"), TWAppPublicationView::OnManageIndex)
    EVT_BUTTON(XRCID("ID_SUBSCRIBE_EDIT"), TWAppPublicationView::OnSubscriptEdit)
    EVT_UPDATE_UI(XRCID("ID_REMOVEBOOK"), TWAppPublicationView::OnUpdateUI)
    EVT_UPDATE_UI(XRCID("ID_EDITBOOK"), TWAppPublicationView::OnUpdateUI)
    EVT_UPDATE_UI(XRCID("ID_MOVEUP"), TWAppPublicationView::OnUpdateUI)
    EVT_UPDATE_UI(XRCID("ID_MOVEDOWN"), TWAppPublicationView::OnUpdateUI)
    EVT_UPDATE_UI(XRCID("ID_MANAGEINDEX"), TWAppPublicationView::OnUpdateUI)
wxEND_EVENT_TABLE()

namespace {

// A function-local static, so the opener starts as TWManageIndex::Open and SetIndexDialogOpener
// can replace it. An empty opener disables the index button and makes OnManageIndex do nothing.
TWAppPublicationView::IndexDialogOpener& IndexOpener()
{
    static TWAppPublicationView::IndexDialogOpener opener = &TWManageIndex::Open;
    return opener;
}

} // namespace

void TWAppPublicationView::SetIndexDialogOpener(IndexDialogOpener opener)
{
    IndexOpener() = std::move(opener);
}

TWAppPublicationView::TWAppPublicationView(wxWindow* parent, TWApp* app) : app(app)
{
    LoadLayout(parent, "ID_APPPUBLICATIONVIEW");
    Layout();
    // Each subscription box may be null; UpdateData and CommitPage skip a missing one.
    subscribeQuarter = XRCCTRL(*this, "ID_SUB_QUARTER", wxCheckBox);
    subscribeHalfYearly = XRCCTRL(*this, "ID_SUB_HALF", wxCheckBox);
    subscribeYear = XRCCTRL(*this, "ID_SUB_YEAR", wxCheckBox);

    const struct
    {
        const char* id;
        const char* page;
    } links[] = {
        {"ID_CREATEPUBLICATION", "tutorials/gettingstart.html"},
        {"ID_SUBSCRIPTION_HOWTO", "tomewright/support-subscription.html"},
    };
    for (const auto& link : links) {
        auto* label = XRCCTRL(*this, link.id, wxStaticText);
        if (!label)
            continue;
        // Example: a 10-point label becomes 12 points, and an 11-point label becomes 13, because
        // the product 13.2 is truncated.
        wxSetStaticTextBold(label, (int)(label->GetFont().GetPointSize() * 1.2));
        // The bold font makes the label wider than the layout measured it,
        // and the toolkit applies the font only once the label is shown:
        // measure the text with the new font here.
        const wxSize text = label->GetTextExtent(label->GetLabel());
        // Four pixels of margin on the measured width; the height is the larger of the text's
        // height and the label's best height.
        label->SetMinSize(wxSize(text.x + 4, std::max(text.y, label->GetBestSize().y)));
        const wxString page = link.page;
        // The lambda holds its own copy of the help page name.
        TWMakeLink(label, [page] { TWOpenHelpPage(page); });
    }
    Layout();

    bookList = XRCCTRL(*this, "ID_BOOKLIST", wxListCtrl);
    if (bookList) {
        // Column order is IAP item, publish date, title, path; the SetItem calls in UpdateData use
        // these indices.
        const char* const headings[] = {"AppList_BookIAP", "AppList_BookPublishDate",
                                        "AppList_BookTitle", "AppList_BookPath"};
        for (size_t c = 0; c < std::size(headings); ++c)
            bookList->AppendColumn(wxGetTranslation(headings[c]), wxLIST_FORMAT_LEFT,
                                   kColumnShares[c]);
        // The columns share the list's width, whatever the window's: a wider
        // window gives the titles and paths room, not a blank beside them.
        bookList->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            ShareColumns();
        });
        Bind(wxEVT_LIST_END_LABEL_EDIT, &TWAppPublicationView::OnIPAItemEndEdit, this,
             bookList->GetId());
        Bind(wxEVT_LIST_ITEM_ACTIVATED, &TWAppPublicationView::OnSelectBook, this,
             bookList->GetId());
    }
    UpdateData();
}

// Splits the list's client width by kColumnShares, and the last column takes the rest. Example
// with shares 1, 1, 2, 2 (total 6) and width 601: the columns get 100, 100, 200 and 201. A width
// of zero or less, before the list is sized, changes nothing.
void TWAppPublicationView::ShareColumns()
{
    const int width = bookList->GetClientSize().x;
    if (width <= 0)
        return;
    int total = 0;
    for (int share : kColumnShares)
        total += share;
    int given = 0;
    const int last = int(std::size(kColumnShares)) - 1;
    for (int c = 0; c < last; ++c) {
        const int column = width * kColumnShares[c] / total;
        // A width is set only when it differs, so a size event that changes nothing sets nothing.
        if (bookList->GetColumnWidth(c) != column)
            bookList->SetColumnWidth(c, column);
        given += column;
    }
    if (bookList->GetColumnWidth(last) != width - given)
        bookList->SetColumnWidth(last, width - given);
}

TWAppPublicationView::~TWAppPublicationView()
{
    // Frees the row copies; the list would otherwise drop them with the window and never delete
    // them.
    ClearAllItems();
}

TWBookInfo* TWAppPublicationView::RowBook(long row) const
{
    return reinterpret_cast<TWBookInfo*>(bookList->GetItemData(row));
}

// Each row's copy is deleted before the rows go, so a rebuild does not leak the previous set.
void TWAppPublicationView::ClearAllItems()
{
    if (!bookList)
        return;
    for (long row = 0; row < bookList->GetItemCount(); ++row)
        delete RowBook(row);
    bookList->DeleteAllItems();
}

void TWAppPublicationView::UpdateData()
{
    ClearAllItems();
    if (bookList) {
        // The books are iterated by reference, so a title read from disk is also written back into
        // the app's record.
        for (TWBookInfo& book : app->books) {
            wxString title;
            if (book.isURL) {
                title = book.title;
            } else {
                // The book was judged whole when it was added: a refresh
                // reads its title only.
                TWEBookLoader loader;
                if (loader.LoadTitle(book.path)) {
                    title = loader.title;
                    book.title = loader.title;
                } else {
                    title = wxGetTranslation("EBookLoadError");
                }
            }
            // The row gets a new copy of the record. Later changes to app->books do not reach the
            // rows, and label edits on the rows do not reach the app until CopyRowsToApp.
            const long row = bookList->InsertItem(bookList->GetItemCount(), book.iapItem);
            bookList->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(new TWBookInfo(book)));
            // A URL book shows its address through TWMaskedAddress; a local book shows its path.
            bookList->SetItem(row, 3, book.isURL ? TWMaskedAddress(book.url) : book.path);
            bookList->SetItem(row, 1, book.publishDate);
            bookList->SetItem(row, 0, book.iapItem);
            bookList->SetItem(row, 2, title);
        }
    }
    if (subscribeQuarter)
        subscribeQuarter->SetValue(app->subscribeQuarter);
    if (subscribeHalfYearly)
        subscribeHalfYearly->SetValue(app->subscribeHalfYearly);
    if (subscribeYear)
        subscribeYear->SetValue(app->subscribeYear);
}

// Reads the row copies, not app->books, so it sees the list as the page shows it.
bool TWAppPublicationView::haveURLBook()
{
    if (!bookList)
        return false;
    for (long row = 0; row < bookList->GetItemCount(); ++row)
        if (RowBook(row)->isURL)
            return true;
    return false;
}

// Rows come in ascending order, so the first entry is always the topmost selected row.
std::vector<long> TWAppPublicationView::SelectedRows() const
{
    std::vector<long> rows;
    if (!bookList)
        return rows;
    for (long row = bookList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = bookList->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(row);
    return rows;
}

void TWAppPublicationView::AddBook(const wchar_t* path)
{
    wxString why, notice;
    // The app decides whether the folder is a usable book; why explains a refusal and notice is an
    // optional remark shown after the list is rebuilt.
    if (!app->AddBook(path, &why, &notice)) {
        wxShowUserMsgBox(this, why);
        return;
    }
    UpdateData();
    if (!notice.empty())
        wxShowUserMsgBox(this, notice);
}

void TWAppPublicationView::OnAddBook(wxCommandEvent&)
{
    const wxString folder = TWChooseFolder(this, wxGetTranslation("SelectExistBook"));
    if (!folder.empty())
        AddBook(folder.wc_str());
}

void TWAppPublicationView::OnAddURLBook(wxCommandEvent&)
{
    TWPublicationEditor editor(this, nullptr, app);
    if (editor.ShowModal() != wxID_OK)
        return;
    TWBookInfo* book = editor.GetBook();
    // The new book takes the app's next id and the counter moves on, so each added book gets a
    // different id.
    book->id = (int)app->nextBookID++;
    app->AddBook(book);
    UpdateData();
}

void TWAppPublicationView::OnRemoveBook(wxCommandEvent&)
{
    const std::vector<long> rows = SelectedRows();
    if (rows.empty())
        return;
    // The records are copied out before any removal, because removing a book shifts the indices of
    // the books after it. Selected rows beyond the app's book count are skipped.
    std::vector<TWBookInfo> doomed;
    for (long row : rows)
        if (row < (long)app->books.size())
            doomed.push_back(app->books[row]);
    for (TWBookInfo& book : doomed)
        app->RemoveBook(&book);
    UpdateData();
}

void TWAppPublicationView::OnMoveUp(wxCommandEvent&)
{
    const std::vector<long> rows = SelectedRows();
    // Only the topmost selected row moves. Example: row 3 swaps with row 2, and after the rebuild
    // row 2 is selected and focused.
    if (rows.empty() || rows[0] <= 0)
        return;
    const long a = rows[0];
    app->SwapBook((int)a, (int)a - 1);
    UpdateData();
    bookList->SetItemState(a - 1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

void TWAppPublicationView::OnMoveDown(wxCommandEvent&)
{
    const std::vector<long> rows = SelectedRows();
    // The last row cannot go down; the comparison is against the list's row count.
    if (rows.empty() || rows[0] >= bookList->GetItemCount() - 1)
        return;
    const long a = rows[0];
    app->SwapBook((int)a, (int)a + 1);
    UpdateData();
    bookList->SetItemState(a + 1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

void TWAppPublicationView::OnEditBook(wxCommandEvent&)
{
    const std::vector<long> rows = SelectedRows();
    if (rows.empty() || rows[0] >= (long)app->books.size())
        return;
    // The editor receives the app's record itself; on OK the record is replaced by the editor's
    // book and the list rebuilt, while Cancel changes nothing.
    TWBookInfo& record = app->books[rows[0]];
    TWPublicationEditor editor(this, &record, app);
    if (editor.ShowModal() != wxID_OK)
        return;
    record = *editor.GetBook();
    wxLogInfo("%s", record.path);
    UpdateData();
}

void TWAppPublicationView::OnSelectBook(wxListEvent&)
{
    // Activation works like the Edit button and acts on the topmost selected row.
    wxCommandEvent event;
    OnEditBook(event);
}

void TWAppPublicationView::OnIPAItemEndEdit(wxListEvent& event)
{
    const long row = event.GetIndex();
    if (row < 0 || row >= bookList->GetItemCount())
        return;
    // A cancelled edit puts the app's IAP item back into column 0. An accepted label goes only
    // into the row's copy and reaches the app through CopyRowsToApp.
    if (event.IsEditCancelled()) {
        if (row < (long)app->books.size())
            bookList->SetItem(row, 0, app->books[row].iapItem);
        return;
    }
    RowBook(row)->iapItem = event.GetLabel();
}

void TWAppPublicationView::CopyRowsToApp()
{
    // The app's list becomes exactly the rows, in list order and with their label edits.
    app->ClearAllBooks();
    for (long row = 0; bookList && row < bookList->GetItemCount(); ++row)
        app->AddBook(RowBook(row));
}

void TWAppPublicationView::OnManageIndex(wxCommandEvent&)
{
    if (!IndexOpener())
        return;
    // The event goes out before the dialog, for listeners that must bring the app up to date
    // first. The app's books are then replaced with the rows, even though the sheet has not been
    // accepted.
    TWEvent::Get()->ProcessEvent(EVENT_PUBLICATION_CHANGED);
    CopyRowsToApp();
    IndexOpener()(this, app);
}

void TWAppPublicationView::OnSubscriptEdit(wxCommandEvent&)
{
    TWSubscriptEdit editor(this, app);
    editor.ShowModal();
}

void TWAppPublicationView::OnUpdateUI(wxUpdateUIEvent& event)
{
    // The index button depends only on whether an opener is set, not on the selection.
    if (event.GetId() == XRCID("ID_MANAGEINDEX")) {
        event.Enable((bool)IndexOpener());
        return;
    }
    const std::vector<long> rows = SelectedRows();
    const long n = (long)rows.size();
    const long a = n ? rows[0] : -1;
    // Example: a single selected row 0 disables Move Up; two selected rows disable both moves;
    // Remove and Edit need any selection.
    if (event.GetId() == XRCID("ID_MOVEUP"))
        event.Enable(n == 1 && a != 0);
    else if (event.GetId() == XRCID("ID_MOVEDOWN"))
        event.Enable(n == 1 && a != bookList->GetItemCount() - 1);
    else
        event.Enable(n > 0);
}

bool TWAppPublicationView::CheckPage()
{
    const long rows = bookList ? bookList->GetItemCount() : 0;
    // The library index is set where the index is managed; a book is added
    // by the first of the list's buttons.
    if (wizardMode && haveURLBook() && app->serverURL.empty())
        return FailAt(wxGetTranslation("VLD_ServerURLNeed"), "ID_MANAGEINDEX");
    if (rows == 0 && app->serverURL.empty())
        return FailAt(wxGetTranslation("VLD_AppBookOrLibraryIndexRequired"), "ID_ADDBOOK");
    return true;
}

void TWAppPublicationView::CommitPage()
{
    // The rows go to the app first, then each subscription box that exists.
    CopyRowsToApp();
    if (subscribeQuarter)
        app->subscribeQuarter = subscribeQuarter->GetValue();
    if (subscribeHalfYearly)
        app->subscribeHalfYearly = subscribeHalfYearly->GetValue();
    if (subscribeYear)
        app->subscribeYear = subscribeYear->GetValue();
}
