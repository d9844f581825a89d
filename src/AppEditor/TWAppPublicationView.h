// The publication page: the app's ordered book list, edited in place in the
// app; product ids typed into the list and the subscription switches wait
// for the page's check.
#pragma once

#include "TWAppPage.h"

class wxCheckBox;
class wxListCtrl;
class wxListEvent;
class wxUpdateUIEvent;
struct TWBookInfo;

class TWAppPublicationView : public TWAppPage
{
public:
    TWAppPublicationView(wxWindow* parent, TWApp* app);
    ~TWAppPublicationView() override;

    void UpdateData();
    void ClearAllItems();
    bool haveURLBook();
    void AddBook(const wchar_t* path);

    bool CheckPage() override;
    // The rows (with their typed product ids) and the switches into the app.
    void CommitPage() override;

    wxListCtrl* GetBookList() const { return bookList; }

    bool wizardMode = false;

    // The library-index dialog of the button "ID_MANAGEINDEX"; until one is
    // installed the button stays disabled.
    using IndexDialogOpener = std::function<void(wxWindow* parent, TWApp* app)>;
    static void SetIndexDialogOpener(IndexDialogOpener opener);

private:
    void OnAddBook(wxCommandEvent& event);
    void OnAddURLBook(wxCommandEvent& event);
    void OnRemoveBook(wxCommandEvent& event);
    void OnMoveUp(wxCommandEvent& event);
    void OnMoveDown(wxCommandEvent& event);
    void OnEditBook(wxCommandEvent& event);
    void OnManageIndex(wxCommandEvent& event);
    void OnSubscriptEdit(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnIPAItemEndEdit(wxListEvent& event);
    void OnSelectBook(wxListEvent& event);
    void CopyRowsToApp();
    // Gives each column of the book list its share of the list's width.
    void ShareColumns();
    std::vector<long> SelectedRows() const;
    TWBookInfo* RowBook(long row) const;

    TWApp* app;
    wxListCtrl* bookList = nullptr;
    // The book list's columns (purchase, date, title, path) divide its
    // width in these proportions; their first widths, in pixels.
    static constexpr int kColumnShares[] = {120, 130, 260, 360};
    wxCheckBox* subscribeQuarter = nullptr;
    wxCheckBox* subscribeHalfYearly = nullptr;
    wxCheckBox* subscribeYear = nullptr;

    wxDECLARE_EVENT_TABLE();
};
