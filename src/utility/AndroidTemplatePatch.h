// Reading and patching two compiled files of the viewer's Android template
// as they lie inside PageDeck.apk, without decoding the package: the binary
// AndroidManifest.xml (package name, version name, major version, version
// code) and resources.arsc (the app name).
//
// They work at the fixed places these values have in the template that the
// build makes from templates/android (see the layout tables in the .cpp);
// a file whose structure at those places is not the template's is refused.
// The exporter does not use them: it decodes the template with apktool and
// edits the text files.  They serve tools that inspect or patch a compiled
// template.
#pragma once

#include <wx/string.h>

struct AndroidManifestInfo;

// Sets bundleID, versionString and majorVersion from a compiled manifest.
bool Android_LoadManifest(const wxString& file, AndroidManifestInfo& info);

// Makes info fit for a manifest patch: false (record unchanged) when the
// package name is empty; a longer name is cut to 33 characters and a major
// version above 255 becomes 255.
bool Android_CheckManifestInfo(AndroidManifestInfo& info);

// Writes destination: a copy of the compiled manifest source with info's
// package name (padded with "x" to 33 characters), version name (the first
// 5 characters the slot holds), major version and version code.  info
// keeps the changes of Android_CheckManifestInfo.  The source is never
// changed; a failure before writing leaves destination untouched.
bool Android_UpdateManifest(const wxString& source, const wxString& destination,
                            AndroidManifestInfo& info);

// Sets appName from a compiled resource table.
bool Android_LoadARSC(const wxString& file, AndroidManifestInfo& info);

// Writes destination: a copy of the template's resource table with info's
// app name, the string pool and table sizes and the offsets of the strings
// behind the name adjusted to its length.  A name is cut (in info too) to
// 50 characters and to at most 50 bytes of UTF-8, the most the table's
// one-byte lengths are read back with.
bool Android_UpdateARSC(const wxString& source, const wxString& destination,
                        AndroidManifestInfo& info);
