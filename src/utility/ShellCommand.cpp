/*
 * Hands out ShellCommand objects (one shared object, or private ones), finds tools and keeps the
 * registry of secrets to mask. Secrets are held twice, as text and as UTF-8 bytes, each list
 * ordered longest first under one mutex. MaskSecrets uses the text list on whole strings.
 * SecretMaskingStream uses the byte list on output that arrives in pieces, holding back any tail
 * that could still be the start of a secret. QuoteArgumentForLog renders arguments in shell syntax
 * for logs.
 */
#include "ShellCommand.h"

#include "ShellCommandPlatform.h"
#include "TWAddress.h"
#include "TWPaths.h"
#include "TWStop.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace {

const wchar_t* const kSecretMask = L"********";

// This single mutex guards both secret lists. AddSecret, MaskSecrets and Settle all take it.
std::mutex& SecretsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Longest first, so that a password which contains another registered one
// is masked whole, not left with the longer part showing.
std::vector<wxString>& Secrets()
{
    static std::vector<wxString> secrets;
    return secrets;
}

// The same as UTF-8 bytes, longest first, for the masking of byte streams.
std::vector<std::string>& SecretBytes()
{
    static std::vector<std::string> secrets;
    return secrets;
}

std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

bool IsFile(const wxString& path)
{
    return !path.empty() && wxFileName::FileExists(path);
}

std::mutex& HandOffMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The hand-off failure handler is stored under its own mutex. SetHandOffFailure replaces it, and
// TWReportHandOffFailure reads it.
ShellCommand::HandOffFailure& HandOffReport()
{
    static ShellCommand::HandOffFailure report;
    return report;
}

} // namespace

void ShellCommand::SetHandOffFailure(HandOffFailure report)
{
    std::lock_guard<std::mutex> lock(HandOffMutex());
    HandOffReport() = std::move(report);
}

void TWReportHandOffFailure(const ShellCommand::HandOffFailed& failed)
{
    ShellCommand::HandOffFailure report;
    {
        std::lock_guard<std::mutex> lock(HandOffMutex());
        // The handler is copied under the lock and called after the lock is released, so it may
        // call SetHandOffFailure without deadlocking.
        report = HandOffReport();
    }
    if (report)
        report(failed);
}

ShellCommand* ShellCommand::Get()
{
    // Created once on first use, through a thread-safe static initialisation, and never deleted.
    static ShellCommand* shared = NewPlatformShellCommand(nullptr);
    return shared;
}

ShellCommand* ShellCommand::CreateCommand(ShellCommandEventHandler* handler)
{
    return NewPlatformShellCommand(handler);
}

int ShellCommand::RunCommand(const wxString& tool, const ShellArguments& args, const char* cwd,
                             const ShellEnvironment& env)
{
    // The unique_ptr deletes the private command when the run returns, including when it throws.
    std::unique_ptr<ShellCommand> command(CreateCommand(nullptr));
    return command->Run(tool, args, true, cwd, env);
}

bool ShellCommand::Stopped(int status)
{
    // -1 counts as a stop only while a stop is in force. Otherwise it is an ordinary failure.
    return status == -1 && (TWAllWorkStopped() || TWStopRequested());
}

wxString ShellCommand::FindTool(const wxString& name)
{
    // A name that contains a path is returned as it stands. For example, "/opt/x/openssl" is not
    // looked up.
    if (name.empty() || name.Find('/') != wxNOT_FOUND)
        return name;

    wxString override;
    if (wxGetEnv("TOMEWRIGHT_TOOLS", &override) && !override.empty()) {
        wxString candidate = override + "/" + name;
        if (IsFile(candidate))
            return candidate;
    }
    wxString bundled = TWResourcesPath() + "/tools/" + name;
    if (IsFile(bundled))
        return bundled;
    // When neither folder has the tool, the bare name is returned for the system to find.
    return name;
}

void ShellCommand::AddSecret(const wxString& secret)
{
    if (secret.empty())
        return;
    std::lock_guard<std::mutex> lock(SecretsMutex());
    auto& secrets = Secrets();
    // Empty and duplicate secrets are ignored, so each secret is held once.
    if (std::find(secrets.begin(), secrets.end(), secret) != secrets.end())
        return;
    // Inserting before the first shorter entry keeps the list in descending length order. For
    // example, adding "abc" to ["abcd", "ab"] gives ["abcd", "abc", "ab"].
    auto at = std::find_if(secrets.begin(), secrets.end(), [&](const wxString& known) {
        return known.length() < secret.length();
    });
    secrets.insert(at, secret);

    // The byte list is sorted on its own because UTF-8 lengths can order differently from
    // character lengths.
    const std::string bytes = Utf8(secret);
    auto& byteSecrets = SecretBytes();
    auto byteAt = std::find_if(byteSecrets.begin(), byteSecrets.end(), [&](const std::string& known) {
        return known.size() < bytes.size();
    });
    byteSecrets.insert(byteAt, bytes);
}

wxString ShellCommand::MaskSecrets(const wxString& text)
{
    std::lock_guard<std::mutex> lock(SecretsMutex());
    wxString masked = text;
    for (const wxString& secret : Secrets())
        masked.Replace(secret, kSecretMask, true);
    return TWMaskedAddresses(masked);
}

std::string SecretMaskingStream::Add(const char* data, size_t size)
{
    // Once limit bytes have been settled, further input is dropped.
    if (covered >= limit)
        return std::string();
    held.append(data, size);
    return Settle(false);
}

std::string SecretMaskingStream::End()
{
    // End settles everything still held, since no later bytes can complete a secret.
    std::string rest = covered < limit ? Settle(true) : std::string();
    held.clear();
    return rest;
}

std::string SecretMaskingStream::Settle(bool atEnd)
{
    std::lock_guard<std::mutex> lock(SecretsMutex());
    const std::vector<std::string>& secrets = SecretBytes();
    const size_t longest = secrets.empty() ? 0 : secrets.front().size();
    // A secret may begin at any position before this one and still be
    // checked whole; from here on, the next bytes decide.
    size_t decidable = held.size();
    // A secret starting in the last longest - 1 bytes could still run past what is held. For
    // example, with a longest secret of 5 bytes and 12 bytes held, only positions 0 to 7 are
    // decided.
    if (!atEnd && longest > 0)
        decidable = held.size() >= longest - 1 ? held.size() - (longest - 1) : 0;

    std::string settled;
    auto giveOut = [&](size_t from, size_t to) {
        // Output is clamped so that the total given out never passes limit, counting what was
        // given out earlier.
        const size_t room = limit > covered + from ? limit - (covered + from) : 0;
        settled.append(held, from, std::min(to - from, room));
    };
    // The next place of each secret at or after pos (npos: none).
    std::vector<size_t> next(secrets.size(), 0);
    std::vector<bool> known(secrets.size(), false);
    size_t pos = 0;
    while (pos < decidable && covered + pos < limit) {
        size_t best = std::string::npos, bestLength = 0;
        for (size_t i = 0; i < secrets.size(); ++i) {
            // A stored position is searched again only after pos has moved past it. npos results
            // stay as they are, so each secret is searched at most once per advance.
            if (!known[i] || (next[i] != std::string::npos && next[i] < pos)) {
                next[i] = held.find(secrets[i], pos);
                known[i] = true;
            }
            // Longest first: at one place, the longer secret wins.
            if (next[i] < best) {
                best = next[i];
                bestLength = secrets[i].size();
            }
        }
        // With no secret starting inside the decidable part, that part is given out and the rest
        // waits for more bytes.
        if (best == std::string::npos || best >= decidable) {
            giveOut(pos, decidable);
            pos = decidable;
            break;
        }
        giveOut(pos, best);
        // The mask is written only for a secret that begins before the limit. The secret's bytes
        // are skipped either way.
        if (covered + best < limit)
            settled += Utf8(kSecretMask);
        pos = best + bestLength;
    }
    // Only consumed bytes are erased and counted in covered, and the undecided tail stays in held.
    pos = std::min(pos, held.size());
    held.erase(0, pos);
    covered += pos;
    if (covered >= limit)
        held.clear();
    return settled;
}

// Arguments of only letters, digits, "-_./:=@%+," or non-ASCII characters appear bare. Empty
// becomes ''. "it's" becomes 'it'\''s'. An argument with control characters uses $'...' escapes,
// so "a\nb" becomes $'a\nb'.
wxString QuoteArgumentForLog(const wxString& argument)
{
    if (argument.empty())
        return "''";

    bool plain = true;
    bool control = false;
    for (wxUniChar c : argument) {
        wxUint32 v = c.GetValue();
        if (v < 0x20 || v == 0x7f)
            control = true;
        bool safe = (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9') ||
                    wxString("-_./:=@%+,").Find(c) != wxNOT_FOUND || v > 0x7f;
        if (!safe)
            plain = false;
    }
    if (plain)
        return argument;

    if (!control) {
        wxString quoted = argument;
        quoted.Replace("'", "'\\''");
        return "'" + quoted + "'";
    }

    wxString quoted = "$'";
    for (wxUniChar c : argument) {
        wxUint32 v = c.GetValue();
        switch (v) {
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        case '\\': quoted += "\\\\"; break;
        case '\'': quoted += "\\'"; break;
        default:
            if (v < 0x20 || v == 0x7f)
                quoted += wxString::Format("\\x%02x", v);
            else
                quoted += c;
        }
    }
    return quoted + "'";
}
