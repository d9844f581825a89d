#include "TWPublicationEditor.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/tokenzr.h>
#include <wx/radiobut.h>
#include <wx/regex.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/uri.h>
#include <wx/utils.h>
#include <wx/valtext.h>
#include <wx/xrc/xmlres.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

#include "TWAppPage.h"
#include "TWConfig.h"
#include "TWEBookLoader.h"
#include "TWFileUtil.h"
#include "TWHelpSite.h"
#include "TWMessageBox.h"
#include "TWSubscriptEdit.h"
#include "TWTextValidator.h"
#include "TWURLImage.h"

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

std::atomic<int> requestTimeout{10};

const int kAttempts = 7;       // requests per address
const int kRetryPauseMs = 300; // between them

// Waits until fd is ready for events; false on time-out or error.
bool WaitFor(int fd, short events, int seconds)
{
    pollfd entry{fd, events, 0};
    int ready;
    do
        ready = poll(&entry, 1, seconds * 1000);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// A connected stream socket to host:port within the time-out, or -1.
int ConnectTo(const std::string& host, const std::string& port, int seconds)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* at = found; at && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
        if (fd < 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        if (connect(fd, at->ai_addr, at->ai_addrlen) != 0 &&
            (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, seconds) ||
             getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// One GET of an http address, on the calling thread, every wait bounded by
// the request time-out.  True only for a 2xx reply whose body arrived whole
// (as long as its Content-Length says, when it says).  Redirects are not
// followed: a book's files are where its address says.
bool FetchOnce(const wxString& address, std::string& body)
{
    wxURI uri(address);
    if (uri.GetScheme() != "http" || uri.GetServer().empty())
        return false;
    long port = 80;
    if (uri.HasPort() && (!uri.GetPort().ToLong(&port) || port <= 0 || port > 65535))
        return false;
    wxString path = uri.GetPath();
    if (path.empty())
        path = "/";
    if (uri.HasQuery())
        path += "?" + uri.GetQuery();
    const std::string host = uri.GetServer().ToStdString();
    if (host.find_first_of("\r\n ") != std::string::npos ||
        path.find_first_of("\r\n ") != wxString::npos)
        return false;
    const int seconds = requestTimeout.load();
    const int fd = ConnectTo(host, std::to_string(port), seconds);
    if (fd < 0)
        return false;
    const std::string request = "GET " + path.ToStdString() + " HTTP/1.0\r\nHost: " + host +
                                (uri.HasPort() ? ":" + std::to_string(port) : "") +
                                "\r\nUser-Agent: Tomewright\r\nConnection: close\r\n\r\n";
    size_t sent = 0;
    while (sent < request.size()) {
        if (!WaitFor(fd, POLLOUT, seconds)) {
            close(fd);
            return false;
        }
        const ssize_t count = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count <= 0 && errno != EAGAIN && errno != EINTR) {
            close(fd);
            return false;
        }
        if (count > 0)
            sent += (size_t)count;
    }
    std::string reply;
    char buffer[16384];
    bool complete = false;
    while (WaitFor(fd, POLLIN, seconds)) {
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count == 0) {
            complete = true;
            break;
        }
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            break;
        }
        reply.append(buffer, (size_t)count);
        if (reply.size() > 64 * 1024 * 1024)
            break;
    }
    close(fd);
    if (!complete)
        return false;

    const size_t headerEnd = reply.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return false;
    const wxString headers = wxString::FromUTF8(reply.substr(0, headerEnd));
    long code = 0;
    const wxString status = headers.BeforeFirst('\r');
    if (!status.StartsWith("HTTP/") || !status.AfterFirst(' ').BeforeFirst(' ').ToLong(&code) ||
        code < 200 || code > 299) {
        wxLogInfo("Request %s answered %s", address, status);
        return false;
    }
    body = reply.substr(headerEnd + 4);
    wxStringTokenizer lines(headers, "\r\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken();
        if (!line.Lower().StartsWith("content-length:"))
            continue;
        unsigned long expected = 0;
        if (!line.AfterFirst(':').Trim(false).Trim(true).ToULong(&expected) || expected != body.size()) {
            wxLogInfo("Request %s: %zu bytes of %s", address, body.size(), line.AfterFirst(':'));
            return false;
        }
    }
    return true;
}

bool Fetch(const wxString& address, std::string& body)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            wxMilliSleep(kRetryPauseMs);
        if (FetchOnce(address, body))
            return true;
    }
    return false;
}

bool IsJpeg(const std::string& bytes)
{
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    return image.LoadFile(in, wxBITMAP_TYPE_JPEG) && image.IsOk();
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

void TWPublicationEditor::SetRequestTimeout(int seconds)
{
    requestTimeout = seconds;
}

TWPublicationEditor::TWPublicationEditor(wxWindow* parent, TWBookInfo* source)
    : sourceBook(source)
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
}

void TWPublicationEditor::updateUI()
{
    if (urlSizer)
        urlSizer->ShowItems(book.isURL);
    if (localPathSizer)
        localPathSizer->ShowItems(!book.isURL);
    if (iapSizer)
        iapSizer->ShowItems(!isFree);
    // Fit alone keeps a size once grown: the minimum is reset first.
    SetMinSize(wxDefaultSize);
    SetSize(GetBestSize());
    Layout();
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
        wxLogUserMsgBox(this, "%s", wxGetTranslation("EBookPathIsInvalid"));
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
    if (wxWindow* field = FindWindow(XRCID(focus)))
        field->SetFocus();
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
        wxLogUserMsgBox(this, "%s", wxGetTranslation("CheckURLFailed"));
        return false;
    }
    checking = true;
    waitDialog->CentreOnParent(wxBOTH);
    const int result = waitDialog->ShowModal();
    thread->Wait();
    checking = false;
    return result == wxID_OK;
}

bool TWPublicationEditor::DoCheckURL()
{
    wxLogInfo("Try download bookinfo.xml");
    wxLogInfo("%s", book.url);
    wxString base = book.url;
    const int html = base.Find(".html");
    if (html != wxNOT_FOUND && (size_t)html + 5 == base.length()) {
        base = base.BeforeLast('/') + "/";
        book.url = base;
    }
    const wxString info = wxString::Format("%s/data/bookinfo.xml", base);
    wxLogInfo("bookinfo url: %s", info);
    if (!base.StartsWith("http://") || wxURI(info).GetServer().empty()) {
        EndCheckURL(false);
        return false;
    }
    std::string body;
    if (!Fetch(info, body)) {
        wxLogInfo("Get bookinfo url error");
        EndCheckURL(false);
        return false;
    }
    {
        wxMemoryInputStream in(body.data(), body.size());
        TWEBookLoader loader;
        if (!loader.Load(in)) {
            wxLogInfo("Parse bookinfo url bad");
            EndCheckURL(false);
            return false;
        }
        book.title = loader.title;
        wxLogInfo("Book title: %s", book.title);
    }
    const wxString preview = wxString::Format("%s/content/medium/page1.jpg", base);
    wxLogInfo("Try download preview: %s", preview);
    if (!Fetch(preview, body)) {
        wxLogInfo("Get preview image url error");
        EndCheckURL(false);
        return false;
    }
    if (!IsJpeg(body)) {
        wxLogInfo("The preview at %s is no JPEG image", preview);
        EndCheckURL(false);
        return false;
    }
    const wxString path = TWURLImage::GetInstance()->GetImagePath(book.url).GetFullPath();
    wxLogInfo("Save preview image to: %s", path);
    // Written whole under a temporary name and renamed: a failure leaves
    // the image the cache held before.
    if (!wxSaveFileAtomically(path, body)) {
        wxLogInfo("Create preview image error, %s", path);
        EndCheckURL(false);
        return false;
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
