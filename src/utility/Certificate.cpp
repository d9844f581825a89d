/*
 * Builds the list of distribution signing identities once per process. Load runs `security
 * find-identity` and keeps each line that has a 40-character SHA-1 and an "iPhone Distribution:"
 * name. For each kept identity it then runs `security find-certificate` on the name and takes the
 * body of the block whose SHA-1 matches; the expiry, read through IOS_CertificateText, goes into
 * the label. Verify then logs identities that got no body, and the lookup methods copy entries out
 * of the list.
 */
#include "Certificate.h"

#include "IOSTools.h"
#include "ShellCommand.h"

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/regex.h>

namespace {

// The instance Get hands out: made on the first call and not deleted in this file.
Certificate* certificate = nullptr;

// The match of pattern in text, or false.
bool Search(const wxString& pattern, int flags, const wxString& text, wxString& match)
{
    // wxRE_ADVANCED allows the lookaheads and non-greedy `.*?` of the patterns below; an invalid
    // pattern counts as no match.
    wxRegEx re(pattern, wxRE_ADVANCED | flags);
    if (!re.IsValid() || !re.Matches(text))
        return false;
    match = re.GetMatch(text);
    return true;
}

bool Search(const wxString& pattern, const wxString& text, wxString& match)
{
    return Search(pattern, 0, text, match);
}

// Removes every occurrence of part from text; false when nothing was there
// to remove (so that a scanning loop cannot stand still).
bool RemoveAll(wxString& text, const wxString& part)
{
    // Replace returns how many copies it removed.
    return !part.empty() && text.Replace(part, wxEmptyString) > 0;
}

} // namespace

Certificate* Certificate::Get()
{
    if (!certificate)
        certificate = new Certificate();
    return certificate;
}

Certificate::Certificate()
{
    Load();
    Verify();
}

int Certificate::GetCount()
{
    return static_cast<int>(items.size());
}

void Certificate::GetItem(int index, CertificateItem& item)
{
    if (index < 0 || index >= GetCount())
        return;
    item = items[index];
}

bool Certificate::FindItemBySha1(const wxString& sha1, CertificateItem& item)
{
    for (const CertificateItem& entry : items) {
        if (entry.sha1 == sha1) {
            item = entry;
            return true;
        }
    }
    return false;
}

bool Certificate::FindItemByName(const wxString& name, CertificateItem& item)
{
    for (const CertificateItem& entry : items) {
        if (entry.name == name) {
            item = entry;
            return true;
        }
    }
    return false;
}

bool Certificate::FindItemBy509(const wxString& pem, CertificateItem& item)
{
    for (const CertificateItem& entry : items) {
        if (entry.pem == pem) {
            item = entry;
            return true;
        }
    }
    return false;
}

void Certificate::Load()
{
    ShellCommand* shell = ShellCommand::Get();
    if (shell->Run(IOS_ToolPath("security"), {"find-identity", "-v", "-p", "codesigning"}) != 0) {
        wxLogDebug("Fail to run security find-identity -v -p codesigning");
        return;
    }

    // One identity per line: "  1) <SHA-1> "iPhone Distribution: ..."".
    wxString work = wxString::FromUTF8(shell->GetOutputMessage());
    int n = 0;
    wxString line;
    // wxRE_NEWLINE keeps `.` from crossing a line end, so each match is one numbered line with its
    // line end; a last line with no line end is never matched.
    while (Search("\\d\\).*?[\r\n]", wxRE_NEWLINE, work, line)) {
        wxLogDebug("%s", line);
        wxString sha1, name;
        // The SHA-1 pattern needs whitespace on both sides, so it matches 42 characters; the
        // Replace below trims them to 40. A line without a distribution name is dropped but still
        // removed from work.
        if (Search("\\s\\w{40}\\s", line, sha1) && Search("\"iPhone Distribution:.*?\"", line, name)) {
            sha1.Replace(" ", wxEmptyString);
            name.Replace("\"", wxEmptyString);
            CertificateItem item;
            // Counts only kept identities, so it is the position in items, not the number the tool
            // printed.
            item.index = n++;
            item.name = name;
            item.sha1 = sha1;
            item.label = name;
            items.push_back(item);
        }
        // Every copy of the line goes at once, so a repeated line is read once; the break stops
        // the loop when nothing was removed.
        if (!RemoveAll(work, line))
            break;
    }

    for (CertificateItem& item : items) {
        // The name is one argument of the tool: no shell reads it.
        if (shell->Run(IOS_ToolPath("security"),
                       {"find-certificate", "-a", "-p", "-Z", "-c", item.name}) != 0) {
            wxLogDebug("Fail to run security find-certificate -a -p -Z");
            // Later identities keep an empty pem, which Verify logs.
            break;
        }
        // Several certificates may carry the name; the one whose SHA-1 is
        // the identity's gives the body and the expiry date.
        wxString text = wxString::FromUTF8(shell->GetOutputMessage());
        wxString block;
        while (Search("SHA-1.*?-----END CERTIFICATE-----", text, block)) {
            wxString blockSha1;
            // The first run of 40 word characters that ends a line, which is the hash printed
            // before the PEM text.
            if (!Search("\\w{40}(?=[\r\n])", block, blockSha1)) {
                if (!RemoveAll(text, block))
                    break;
                continue;
            }
            wxString rest = block;
            wxString header;
            // "CATE-----" also ends the END line, but the non-greedy match stops at the BEGIN
            // line. Removing it leaves the base64 lines followed by the END marker.
            if (Search("SHA-1.*?CATE-----[\r\n]", rest, header))
                RemoveAll(rest, header);
            wxString body;
            if (!Search(".*?(?=-----END)", rest, body)) {
                if (!RemoveAll(text, rest))
                    break;
                continue;
            }
            // Another certificate with the same name: it is removed and the scan goes on.
            if (blockSha1 != item.sha1) {
                if (!RemoveAll(text, block))
                    break;
                continue;
            }

            wxLogDebug("found pem of %s", blockSha1);
            item.pem = body;
            // ExtractPemInfo strips line ends from its argument, so it gets a copy and item.pem
            // keeps them.
            wxString pem = body;
            wxString info;
            if (!ExtractPemInfo(pem, info)) {
                wxLogDebug("Fail to extract pem info: %s, %s", item.sha1, item.name);
                item.pem = wxEmptyString;
                break;
            }
            wxString date;
            wxDateTime expiry;
            wxString::const_iterator end;
            // If the date does not parse, the label stays the bare name. In either case the first
            // matching block ends the scan.
            if (ExtractPemValidity(info, date) && expiry.ParseFormat(date, "%b %d %H:%M:%S %Y", &end))
                item.label = item.name + " " + expiry.Format("%b %d, %Y");
            break;
        }
    }
}

void Certificate::Verify()
{
    for (const CertificateItem& item : items)
        if (item.pem.empty())
            wxLogDebug("Bad pem of %s, %s", item.name, item.sha1);
}

bool Certificate::ExtractPemInfo(wxString& pem, wxString& text)
{
    pem.Replace("\r", wxEmptyString);
    pem.Replace("\n", wxEmptyString);
    if (!IOS_CertificateText(pem, text)) {
        wxLogDebug("Fail to decrypt base64 code");
        return false;
    }
    return true;
}

bool Certificate::ExtractPemValidity(const wxString& text, wxString& date)
{
    wxString match;
    // The lookahead stops before "GMT", so the match keeps the space in front of it; only the
    // first "Not After" counts.
    if (!Search("Not After : .*?(?=GMT)", text, match))
        return false;
    match.Replace("Not After : ", wxEmptyString);
    date = match;
    return true;
}
