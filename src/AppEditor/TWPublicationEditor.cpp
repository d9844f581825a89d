#include "TWPublicationEditor.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/radiobut.h>
#include <wx/regex.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/utils.h>
#include <wx/valtext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "TWAddress.h"
#include "TWApp.h"
#include "TWAppPage.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWEBookLoader.h"
#include "TWHelpSite.h"
#include "TWHttpClient.h"
#include "TWImageHeader.h"
#include "TWInputFile.h"
#include "TWLink.h"
#include "TWMessageBox.h"
#include "TWSubscriptEdit.h"
#include "TWTextValidator.h"
#include "TWURLImage.h"
#include "TWUtils.h"

wxDEFINE_EVENT(TWURLCheckSuccessedEvent, wxCommandEvent);
wxDEFINE_EVENT(TWURLCheckFailedEvent, wxCommandEvent);

wxBEGIN_EVENT_TABLE(TWPublicationEditor, wxDialog)
    EVT_BUTTON(XRCID("ID_OK"), TWPublicationEditor::OnOK)
    EVT_BUTTON(XRCID("ID_Cancel"), TWPublicationEditor::OnCancel)
    EVT_BUTTON(XRCID("ID_SELECT"), TWPublicationEditor::OnSelectPath)
    EVT_BUTTON(XRCID("ID_DATE_SELECT"), TWPublicationEditor::OnDateSelect)
    EVT_RADIOBUTTON(XRCID("ID_TYPE_URL"), TWPublicationEditor::OnURLType)
    EVT_RADIOBUTTON(XRCID("ID_TYPE_LOCAL"), TWPublicationEditor::OnLocalType)
    EVT_RADIOBUTTON(XRCID("ID_PRICE_FREE"), TWPublicationEditor::OnPriceFree)
    EVT_RADIOBUTTON(XRCID("ID_PRICE_PAY"), TWPublicationEditor::OnPricePay)
wxEND_EVENT_TABLE()

namespace {

std::atomic<int> fetchDeadline{30}; // seconds, for each address

const int kAttempts = 7;       // requests per address
const int kRetryPauseMs = 300; // between them
// Sleeps for ms unless the stop flag is raised first; false then.
bool PauseUnlessStopped(int ms, const std::atomic<bool>& stop)
{
    for (int slept = 0; slept < ms && !stop; slept += 50)
        wxMilliSleep(std::min(50, ms - slept));
    return !stop;
}

// GET of address with up to kAttempts requests, kRetryPauseMs apart, for a
// server that is not there yet or answers with an error.  One deadline
// holds for them all, from the first connection to the last byte.
TWHttpOutcome Fetch(const wxString& address, size_t maxBytes, std::string& body,
                    const std::atomic<bool>& stop)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(fetchDeadline.load());
    TWHttpOutcome outcome = TWHttpOutcome::Failed;
    for (int attempt = 0; attempt < kAttempts && outcome == TWHttpOutcome::Failed; ++attempt) {
        if (attempt > 0 && !PauseUnlessStopped(kRetryPauseMs, stop))
            return TWHttpOutcome::Stopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return TWHttpOutcome::TimedOut;
        outcome = TWHttpGet(address, body, {left, maxBytes}, &stop);
    }
    return outcome;
}

// A JPEG whose frame header declares sides the viewer shows; the image is
// not decoded (the decoder would make room for whatever the header says).
bool IsPreviewJpeg(const std::string& bytes, const wxString& address)
{
    uint32_t width = 0, height = 0;
    if (!wxJpegHeaderSize(bytes, width, height)) {
        wxLogInfo("The preview at %s is no JPEG image", TWMaskedAddress(address));
        return false;
    }
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
        wxLogInfo("The preview at %s declares %u x %u pixels: no side may be empty or more "
                  "than %u",
                  TWMaskedAddress(address), width, height, kMaxImageSide);
        return false;
    }
    return true;
}

// The leading decimal number of text, 0 when it starts otherwise.
int LeadingNumber(const wxString& text)
{
    int value = 0;
    for (wxUniChar c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

void TWPublicationEditor::SetFetchDeadline(int seconds)
{
    fetchDeadline = seconds;
}

TWPublicationEditor::TWPublicationEditor(wxWindow* parent, TWBookInfo* source, const TWApp* app)
    : sourceBook(source), app(app)
{
    if (source)
        book = *source;
    else
        book.isURL = !TWConfig::Get()->publicationLocal;
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_PUBLICATIONEDITOR");
    // Escape reaches the layout's own Cancel button only through this.
    SetEscapeId(XRCID("ID_Cancel"));

    publishDateText = book.publishDate;
    auto bind = [this](const char* id, wxString* value) -> wxSizer* {
        wxWindow* field = FindWindow(XRCID(id));
        if (!field)
            return nullptr;
        field->SetValidator(TWTextValidator(wxFILTER_ASCII, value));
        return field->GetContainingSizer();
    };
    localPathSizer = bind("ID_LOCALPATH", &book.path);
    urlSizer = bind("ID_URL", &book.url);
    iapSizer = bind("ID_IAP", &book.iapItem);
    bind("ID_PUBLISHDATE", &publishDateText);

    TWMakeLink(FindWindow(XRCID("ID_IAPHELP")),
               [] { TWOpenHelpPage("tomewright/create-product-id.html"); });

    isFree = book.iapItem.empty();
    if (auto* radio = XRCCTRL(*this, isFree ? "ID_PRICE_FREE" : "ID_PRICE_PAY", wxRadioButton))
        radio->SetValue(true);
    if (isFree && iapSizer)
        iapSizer->ShowItems(false);
    if (auto* radio = XRCCTRL(*this, book.isURL ? "ID_TYPE_URL" : "ID_TYPE_LOCAL", wxRadioButton))
        radio->SetValue(true);

    // The wait box has no close box, and neither Escape nor a close request
    // ends it: only the check's result does.
    waitDialog = new wxDialog(this, wxID_ANY, wxGetTranslation("CheckURL"), wxDefaultPosition,
                              wxSize(400, 100), wxCAPTION, "ID_CHECKURLWAIT");
    waitDialog->SetEscapeId(wxID_NONE);
    waitDialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (checking && event.CanVeto())
            event.Veto();
        else
            event.Skip();
    });
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    waitDialog->SetSizer(sizer);
    sizer->Add(new wxStaticText(waitDialog, wxID_ANY, wxGetTranslation("WaitForCheckURL")), 1,
               wxALL | wxEXPAND, 20);

    // The editor is fitted to the rows it shows: lower for a free book,
    // taller once the product-id row is shown.
    updateUI();
    TransferDataToWindow();
    // Typing goes into the book's folder or address, not to the first radio
    // button the toolkit would give the focus to.
    if (wxWindow* first = FindWindow(XRCID(book.isURL ? "ID_URL" : "ID_LOCALPATH")))
        first->SetFocus();
}

void TWPublicationEditor::updateUI()
{
    if (urlSizer)
        urlSizer->ShowItems(book.isURL);
    if (localPathSizer)
        localPathSizer->ShowItems(!book.isURL);
    if (iapSizer)
        iapSizer->ShowItems(!isFree);
    // Fit alone keeps a size once grown: the minimum is reset first.  The
    // sizer's own fitting, since before the first show the toolkit keeps
    // the size the layout was loaded with (every row shown) and applies it
    // when the window is shown, unless the sizer fits the window anew.
    SetMinSize(wxDefaultSize);
    if (wxSizer* sizer = GetSizer())
        sizer->Fit(this);
    else
        SetSize(GetBestSize());
    Layout();
    // The new size grows or shrinks the window from its top-left corner:
    // shown, it is centred over its parent again.  Before the first show
    // the placement of every dialog does that.
    if (IsShown())
        CentreOnParent();
}

void TWPublicationEditor::OnURLType(wxCommandEvent&)
{
    TransferDataFromWindow();
    book.isURL = true;
    updateUI();
}

void TWPublicationEditor::OnLocalType(wxCommandEvent&)
{
    TransferDataFromWindow();
    book.isURL = false;
    updateUI();
}

void TWPublicationEditor::OnPriceFree(wxCommandEvent&)
{
    if (isFree)
        return;
    isFree = true;
    if (iapSizer)
        iapSizer->ShowItems(false);
    if (auto* field = XRCCTRL(*this, "ID_IAP", wxTextCtrl))
        field->Clear();
    book.iapItem.clear();
    updateUI();
}

void TWPublicationEditor::OnPricePay(wxCommandEvent&)
{
    if (!isFree)
        return;
    isFree = false;
    if (iapSizer)
        iapSizer->ShowItems(true);
    updateUI();
    if (wxWindow* field = FindWindow(XRCID("ID_IAP")))
        field->SetFocus();
}

void TWPublicationEditor::OnSelectPath(wxCommandEvent&)
{
    const wxString folder = TWChooseFolder(this, wxGetTranslation("SelectExistBook"));
    if (folder.empty())
        return;
    TWEBookLoader loader;
    if (!loader.Load(folder)) {
        wxShowUserMsgBox(this, loader.problem);
        return;
    }
    book.path = folder;
    TransferDataToWindow();
}

void TWPublicationEditor::OnDateSelect(wxCommandEvent&)
{
    wxString text;
    if (auto* field = XRCCTRL(*this, "ID_PUBLISHDATE", wxTextCtrl))
        text = field->GetValue();
    wxDateTime initial;
    static const wxRegEx pattern("\\d{2}-\\d{2}-\\d{4}", wxRE_ADVANCED);
    if (pattern.Matches(text)) {
        const int month = LeadingNumber(text.Mid(0, 3));
        const int day = LeadingNumber(text.Mid(3, 3));
        const int year = LeadingNumber(text.Mid(6, 4));
        if (month >= 1 && month <= 12 && day >= 1 &&
            day <= wxDateTime::GetNumberOfDays(wxDateTime::Month(month - 1), year))
            initial.Set(day, wxDateTime::Month(month - 1), year);
    }
    DatePickDialog picker(this, initial);
    if (picker.ShowModal() != wxID_OK)
        return;
    const wxDateTime::Tm tm = picker.GetDate().GetTm(wxDateTime::Local);
    if (auto* field = XRCCTRL(*this, "ID_PUBLISHDATE", wxTextCtrl))
        field->SetValue(wxString::Format("%02d-%02d-%04d", tm.mon + 1, tm.mday, tm.year));
}

bool TWPublicationEditor::Fail(const char* key, const char* focus)
{
    wxLogUserMsgBox(this, "%s", wxGetTranslation(key));
    TWFocusFieldAtFault(this, focus);
    return false;
}

bool TWPublicationEditor::Validate()
{
    if (!TransferDataFromWindow())
        return false;
    if (book.isURL && book.url.empty())
        return Fail("VLD_PublicationURLIsBad", "ID_URL");
    if (!book.isURL && book.path.empty())
        return Fail("VLD_PublicationPathIsBad", "ID_LOCALPATH");
    // The address is fetched over plain HTTP: its scheme must be the start
    // of it, not merely somewhere in it.
    if (book.isURL && !book.url.StartsWith("http://"))
        return Fail("VLD_PublicationURLFormatBad", "ID_URL");
    // Judged by the reading the fetch makes of it.
    if (book.isURL) {
        const TWAddressReading reading(book.url);
        if (reading.Fault() == TWAddressFault::UnencodedUserInfo)
            return Fail("VLD_PublicationURLUserInfo", "ID_URL");
        if (reading.Fault() == TWAddressFault::ZeroByteInUserInfo)
            return Fail("VLD_PublicationURLZeroByte", "ID_URL");
        if (reading.Fault() != TWAddressFault::None || reading.Host().empty())
            return Fail("VLD_PublicationURLUnreadable", "ID_URL");
    }
    if (!publishDateText.empty()) {
        static const wxRegEx pattern("\\d{2}-\\d{2}-\\d{4}", wxRE_ADVANCED);
        if (book.isURL && !pattern.Matches(publishDateText))
            return Fail("VLD_PublicationDateFormatBad", "ID_PUBLISHDATE");
        wxDateTime parsed;
        wxString::const_iterator end;
        if (!parsed.ParseDate(publishDateText, &end))
            return Fail("VLD_PublicationDateParseError", "ID_PUBLISHDATE");
        book.publishDate = publishDateText;
    }
    auto* pay = XRCCTRL(*this, "ID_PRICE_PAY", wxRadioButton);
    if (pay && pay->GetValue() && book.iapItem.empty())
        return Fail("VLD_PublicationIAPError", "ID_IAP");
    return true;
}

void TWPublicationEditor::OnOK(wxCommandEvent&)
{
    if (!Validate())
        return;
    if (book.isURL && !CheckURL())
        return;
    TWConfig::Get()->publicationLocal = !book.isURL;
    TWConfig::Get()->Save();
    wxLogInfo("%s", book.path);
    // A folder chosen or typed anew: the app is told what it means for it.
    if (app && !book.isURL && (!sourceBook || sourceBook->isURL || sourceBook->path != book.path)) {
        TWEBookLoader loader;
        if (loader.Load(book.path)) {
            const wxString notice = app->AndroidBookNotice(book.path, loader.reach);
            if (!notice.empty())
                wxShowUserMsgBox(this, notice);
        }
    }
    if (sourceBook)
        *sourceBook = book;
    EndModal(wxID_OK);
}

void TWPublicationEditor::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}

bool TWPublicationEditor::CheckURL()
{
    wxLogInfo("Begin Check URL");
    auto thread = std::make_unique<TWCheckPublicationURLThread>(this);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        wxLogError("The online check could not be started.");
        return Fail("CheckURLFailed", "ID_URL");
    }
    stopCheck = false;
    checking = true;
    waitDialog->CentreOnParent(wxBOTH);
    const int result = waitDialog->ShowModal();
    // Ended by the check's result, the worker is past its last step; ended
    // otherwise (the program closing), it stops where it is.
    stopCheck = true;
    thread->Wait();
    checking = false;
    // The failure was said over the wait box; what to correct is the
    // address.
    if (result != wxID_OK && IsShownOnScreen())
        TWFocusFieldAtFault(this, "ID_URL");
    return result == wxID_OK;
}

bool TWPublicationEditor::DoCheckURL()
{
    wxLogInfo("Try download bookinfo.xml");
    wxLogInfo("%s", TWMaskedAddress(book.url));
    wxString base = book.url;
    const int html = base.Find(".html");
    if (html != wxNOT_FOUND && (size_t)html + 5 == base.length()) {
        base = base.BeforeLast('/') + "/";
        book.url = base;
    }
    // The book's paths stand one slash after its address, however many the
    // address ends with: a strict server takes no empty path segment.
    wxString folder = base;
    while (folder.EndsWith("/") && folder.length() > wxStrlen("http://"))
        folder.RemoveLast();
    const wxString info = folder + "/data/bookinfo.xml";
    wxLogInfo("bookinfo url: %s", TWMaskedAddress(info));
    if (!base.StartsWith("http://") || TWAddressReading(info).Fault() != TWAddressFault::None) {
        EndCheckURL(false);
        return false;
    }
    // Stopped, the check ends without a result: nobody waits for one.
    auto fail = [this](TWHttpOutcome outcome) {
        if (outcome != TWHttpOutcome::Stopped)
            EndCheckURL(false);
        return false;
    };
    std::string body;
    TWHttpOutcome fetched = Fetch(info, kMaxDescriptionSize, body, stopCheck);
    if (fetched != TWHttpOutcome::Ok) {
        wxLogInfo("Get bookinfo url error");
        return fail(fetched);
    }
    {
        wxMemoryInputStream in(body.data(), body.size());
        TWEBookLoader loader;
        if (!loader.Load(in)) {
            wxLogInfo("Parse bookinfo url bad");
            return fail(TWHttpOutcome::Failed);
        }
        book.title = loader.title;
        wxLogInfo("Book title: %s", book.title);
    }
    const wxString preview = folder + "/content/medium/page1.jpg";
    wxLogInfo("Try download preview: %s", TWMaskedAddress(preview));
    fetched = Fetch(preview, kMaxPreviewSize, body, stopCheck);
    if (fetched != TWHttpOutcome::Ok) {
        wxLogInfo("Get preview image url error");
        return fail(fetched);
    }
    if (!IsPreviewJpeg(body, preview))
        return fail(TWHttpOutcome::Failed);
    const wxString path = TWURLImage::GetInstance()->GetImagePath(book.url).GetFullPath();
    wxLogInfo("Save preview image to: %s", path);
    // Written whole under a temporary name and renamed: a failure leaves
    // the image the cache held before.
    if (!wxSaveFileAtomically(path, body)) {
        wxLogInfo("Create preview image error, %s", path);
        return fail(TWHttpOutcome::Failed);
    }
    EndCheckURL(true);
    return true;
}

void TWPublicationEditor::EndCheckURL(bool ok)
{
    wxMilliSleep(500);
    wxQueueEvent(this, new wxCommandEvent(ok ? TWURLCheckSuccessedEvent : TWURLCheckFailedEvent, 0));
}

bool TWPublicationEditor::ProcessEvent(wxEvent& event)
{
    // The result ends the wait box, which can only happen from its own
    // loop: with a box over it, the result waits until that box has closed.
    if (event.GetEventType() == TWURLCheckSuccessedEvent) {
        TWActOnWorkerEnd(waitDialog, [this] {
            checking = false;
            if (waitDialog->IsModal())
                waitDialog->EndModal(wxID_OK);
        });
    } else if (event.GetEventType() == TWURLCheckFailedEvent) {
        TWActOnWorkerEnd(waitDialog, [this] {
            wxLogUserMsgBox(this, "%s", wxGetTranslation("CheckURLFailed"));
            checking = false;
            if (waitDialog->IsModal())
                waitDialog->EndModal(wxID_CANCEL);
        });
    }
    return wxDialog::ProcessEvent(event);
}

wxThread::ExitCode TWCheckPublicationURLThread::Entry()
{
    editor->DoCheckURL();
    return nullptr;
}
