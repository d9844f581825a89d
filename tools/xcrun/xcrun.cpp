// xcrun: our stand-in for Apple's tool runner, with the one tool the
// program runs through it, the asset-catalog compiler `actool`:
//
//   xcrun actool -v | --version
//   xcrun actool CATALOG... --compile DIR [--platform P]
//         [--minimum-deployment-target V] [--app-icon NAME]
//         [--launch-image NAME] [--output-partial-info-plist FILE] ...
//
// The compiler checks every image set of the catalogs against its
// Contents.json (each named file present and a PNG; in an app icon set its
// pixel size equal to size x scale) and writes DIR/Assets.car in a form of
// our own, documented in README.md beside this file: a binary property
// list of renditions with their PNG data and SHA-256 hashes.
#include "ToolSupport.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

using namespace tw::tools;
namespace pt = boost::property_tree;

namespace {

const char* const kBundleVersion = "22265";
const char* const kShortVersion = "15.0";

// Prints the message on stderr and returns exit status 1, so each failure path can end with
// `return Fail(...)`.
int Fail(const std::string& message)
{
    std::cerr << message << "\n";
    return 1;
}

// Answers -v and --version with an XML property list whose single top-level key holds a dictionary
// of the two version strings, and exits 1 if serialization fails.
int Version()
{
    PlistDictionary version;
    version["bundle-version"] = std::string(kBundleVersion);
    version["short-bundle-version"] = std::string(kShortVersion);
    PlistDictionary root;
    root["com.apple.actool.version"] = version;
    std::string xml, error;
    if (!PlistToXML(root, xml, error))
        return Fail("actool: " + error);
    std::cout << xml;
    return 0;
}

// Result of reading a header: ok is true only when the signature and IHDR chunk type match and
// both dimensions are nonzero.
struct Png
{
    bool ok = false;
    unsigned width = 0, height = 0;
};

// Reads the size from the first chunk without decoding the image. 33 bytes cover the 8-byte
// signature, the 4-byte chunk length, "IHDR" at offsets 12 to 15, width at 16, height at 20, and
// the rest of the 13-byte header with its 4-byte CRC (8+4+4+13+4 = 33).
Png ReadPngHeader(const std::string& bytes)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Png png;
    if (bytes.size() < 33 || bytes.compare(0, 8, reinterpret_cast<const char*>(signature), 8) != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return png;
    // Big-endian read: bytes 00 00 00 3C at offset 16 give a width of 60. The 33-byte check above
    // keeps offsets 16 to 23 in range.
    auto be32 = [&](size_t at) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | unsigned(p[3]);
    };
    png.width = be32(16);
    png.height = be32(20);
    // A zero dimension makes the file count as not a PNG, so the caller reports it that way rather
    // than as a size mismatch.
    png.ok = png.width > 0 && png.height > 0;
    return png;
}

// "60x60" -> 60, 60; "83.5x83.5" -> 83.5, 83.5.
bool ParseSize(const std::string& text, double& width, double& height)
{
    // The first 'x' splits the two numbers, and strtod must stop exactly there, so "60 x60" fails
    // because parsing stops at the space.
    size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    char* end = nullptr;
    width = strtod(text.c_str(), &end);
    if (end != text.c_str() + x)
        return false;
    // The height must use up the rest of the string, and both numbers must be positive, so "60x"
    // and "0x0" are rejected.
    height = strtod(text.c_str() + x + 1, &end);
    return *end == '\0' && width > 0 && height > 0;
}

// "2x" -> 2.
bool ParseScale(const std::string& text, double& scale)
{
    // An empty scale counts as 1x. CompileSet defaults a missing key to "1x", so this branch runs
    // only when the key is present but empty.
    if (text.empty()) {
        scale = 1;
        return true;
    }
    char* end = nullptr;
    scale = strtod(text.c_str(), &end);
    // Only a positive number followed by exactly "x" passes: "2x" gives 2 and "1.5x" gives 1.5,
    // but "2" and "2X" fail.
    return std::string(end) == "x" && scale > 0;
}

// Keeps the dot and takes from the last dot, so "a.b.imageset" gives ".imageset". A name without a
// dot gives "".
std::string Extension(const std::string& name)
{
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot);
}

// Counterpart of Extension: "Icon.appiconset" gives "Icon", and a name without a dot is returned
// whole.
std::string Stem(const std::string& name)
{
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Actool fills the option fields. Run walks each catalog, CompileSet appends to renditions, errors
// and the icon sets, and Run writes output only if errors stayed empty.
struct Compiler
{
    std::vector<std::string> catalogs;
    std::string output;
    std::string platform = "iphoneos";
    std::string deploymentTarget;
    std::string appIcon;
    std::string launchImage;
    std::string partialPlist;

    // Every image that passed all checks, in walk order, each stored as a dictionary in
    // Assets.car.
    PlistArray renditions;
    // Errors are collected rather than returned, so one run reports every bad image. Warnings go
    // straight to stderr and do not count as errors.
    std::vector<std::string> errors;
    // Icon names for the partial plist, each the set name followed by the size text, e.g.
    // "AppIcon60x60". Because these are sets, the 2x and 3x files of one size give a single entry.
    std::set<std::string> iphoneIcons, ipadIcons;
    // Set once a .appiconset named by --app-icon is read, even if all its images later fail.
    bool foundAppIcon = false;

    // Checks one set folder and turns each valid image into a rendition. setName is the folder
    // name without its extension, and kind is that extension.
    void CompileSet(const std::string& catalog, const std::string& folder, const std::string& setName,
                    const std::string& kind)
    {
        std::string where = catalog + ": " + setName + kind;
        std::string contents = JoinPath(folder, "Contents.json");
        pt::ptree tree;
        try {
            // read_json throws on a missing or malformed file. The set is then reported once and
            // skipped entirely.
            pt::read_json(contents, tree);
        } catch (const std::exception& e) {
            errors.push_back(where + ": error: Contents.json cannot be read (" + e.what() + ")");
            return;
        }
        bool isAppIcon = kind == ".appiconset";
        // This is checked before the images, so a matching set with no images still satisfies
        // --app-icon.
        if (isAppIcon && setName == appIcon)
            foundAppIcon = true;
        auto images = tree.get_child_optional("images");
        // A set without an "images" array yields no renditions and no error.
        if (!images)
            return;
        for (const auto& child : *images) {
            const pt::ptree& image = child.second;
            std::string file = image.get<std::string>("filename", "");
            std::string idiom = image.get<std::string>("idiom", "universal");
            std::string sizeText = image.get<std::string>("size", "");
            std::string scaleText = image.get<std::string>("scale", "1x");
            // An empty slot only draws a warning and does not stop the build.
            if (file.empty()) {
                std::cerr << where << ": warning: an image slot (" << idiom << " " << sizeText << " @"
                          << scaleText << ") has no file\n";
                continue;
            }
            // Rejects names such as "../x.png" or "a/b.png", which would reach outside the set
            // folder, before any file is read.
            if (file.find('/') != std::string::npos || file == "..") {
                errors.push_back(where + ": error: \"" + file + "\" is not a file name of the set");
                continue;
            }
            std::string bytes;
            if (!ReadFile(JoinPath(folder, file), bytes)) {
                errors.push_back(where + ": error: the file \"" + file + "\" does not exist");
                continue;
            }
            Png png = ReadPngHeader(bytes);
            if (!png.ok) {
                errors.push_back(where + ": error: \"" + file + "\" is not a PNG file");
                continue;
            }
            // Scale and size are parsed only after the file is read and found to be a PNG, so a
            // missing file is reported ahead of a bad scale.
            double width = 0, height = 0, scale = 1;
            if (!ParseScale(scaleText, scale)) {
                errors.push_back(where + ": error: \"" + file + "\" has the unknown scale \"" + scaleText + "\"");
                continue;
            }
            // Pixel sizes are checked only in app icon sets. Image and launch image sets accept a
            // PNG of any size.
            if (isAppIcon) {
                if (!ParseSize(sizeText, width, height)) {
                    errors.push_back(where + ": error: \"" + file + "\" has the unknown size \"" + sizeText + "\"");
                    continue;
                }
                // The expected pixel size is size times scale, rounded: "83.5x83.5" at "2x" gives
                // 167x167, and "60x60" at "3x" gives 180x180.
                unsigned wantW = static_cast<unsigned>(std::lround(width * scale));
                unsigned wantH = static_cast<unsigned>(std::lround(height * scale));
                if (png.width != wantW || png.height != wantH) {
                    errors.push_back(where + ": error: \"" + file + "\" is " + std::to_string(png.width) +
                                     "x" + std::to_string(png.height) + " pixels but should be " +
                                     std::to_string(wantW) + "x" + std::to_string(wantH) + " (" +
                                     sizeText + " at " + scaleText + ")");
                    continue;
                }
                // Only the set named by --app-icon feeds the plist lists, and ios-marketing images
                // are left out. Every idiom other than "ipad" goes to the iPhone list.
                if (setName == appIcon && idiom != "ios-marketing") {
                    std::string icon = setName + sizeText;
                    (idiom == "ipad" ? ipadIcons : iphoneIcons).insert(icon);
                }
            }
            PlistDictionary rendition;
            rendition["Name"] = setName;
            rendition["Type"] = std::string(isAppIcon ? "AppIcon" : kind == ".launchimage" ? "LaunchImage" : "Image");
            rendition["Idiom"] = idiom;
            if (!sizeText.empty())
                rendition["Size"] = sizeText;
            // The scale is stored rounded to a whole number.
            rendition["Scale"] = static_cast<long long>(std::lround(scale));
            rendition["PixelWidth"] = static_cast<long long>(png.width);
            rendition["PixelHeight"] = static_cast<long long>(png.height);
            rendition["FileName"] = file;
            // The hash covers the whole file, the same bytes stored under Data.
            rendition["SHA256"] = ToData(Sha256(bytes));
            rendition["Data"] = ToData(bytes);
            renditions.push_back(rendition);
        }
    }

    void Walk(const std::string& catalog, const std::string& folder)
    {
        // Entry paths are treated as relative to folder. Each Contents.json inside a folder with a
        // set extension compiles that set, while group folders are only passed through. Symlinked
        // Contents.json files are skipped.
        for (const TreeEntry& entry : ListTree(folder)) {
            // Contents.json files name their sets; nested groups are walked too.
            if (BaseName(entry.path) != "Contents.json" || entry.isSymlink)
                continue;
            std::string setFolder = JoinPath(folder, DirName(entry.path));
            if (DirName(entry.path) == ".")
                continue; // the catalog's own Contents.json
            std::string setBase = BaseName(setFolder);
            std::string kind = Extension(setBase);
            // Folders of any other kind are ignored without a message.
            if (kind == ".appiconset" || kind == ".imageset" || kind == ".launchimage")
                CompileSet(catalog, setFolder, Stem(setBase), kind);
        }
    }

    // Steps run in this order: option checks, walking every catalog, the app icon check, and then,
    // only if there were no errors, writing Assets.car and then the partial plist.
    int Run()
    {
        if (output.empty())
            return Fail("actool: error: --compile DIR is required");
        if (catalogs.empty())
            return Fail("actool: error: no asset catalog given");
        if (!IsDirectory(output))
            return Fail("actool: error: the output folder " + output + " does not exist");
        for (const std::string& catalog : catalogs) {
            // A missing catalog ends the run at once, so later catalogs are not walked.
            if (!IsDirectory(catalog))
                return Fail(catalog + ": error: the asset catalog does not exist");
            Walk(catalog, catalog);
        }
        if (!appIcon.empty() && !foundAppIcon)
            errors.push_back("actool: error: none of the input catalogs contained a matching app icon set named \"" +
                             appIcon + "\"");
        // Errors are listed on stdout under the errors header and repeated on stderr. The run
        // exits 1 without writing anything.
        if (!errors.empty()) {
            std::cout << "/* com.apple.actool.errors */\n";
            for (const std::string& e : errors) {
                std::cout << e << "\n";
                std::cerr << e << "\n";
            }
            return 1;
        }

        PlistDictionary car;
        car["Format"] = std::string("Tomewright asset catalog");
        // The LL suffix makes the value a long long, the same integer type the rendition counts
        // use.
        car["FormatVersion"] = 1LL;
        car["Platform"] = platform;
        if (!deploymentTarget.empty())
            car["MinimumDeploymentTarget"] = deploymentTarget;
        if (!appIcon.empty())
            car["AppIcon"] = appIcon;
        car["Renditions"] = renditions;
        std::string bytes, error;
        std::string carPath = JoinPath(output, "Assets.car");
        // The file is written only if serialization succeeded. The failure message appends error
        // only when error is non-empty.
        if (!PlistToBinary(car, bytes, error) || !WriteFileAtomically(carPath, bytes))
            return Fail("actool: error: cannot write " + carPath + (error.empty() ? "" : ": " + error));

        if (!partialPlist.empty()) {
            PlistDictionary partial;
            // Builds the CFBundleIcons shape: a primary icon dictionary with the file names in the
            // set's sorted order, plus the icon name.
            auto icons = [&](const std::set<std::string>& names) {
                PlistArray files(names.begin(), names.end());
                PlistDictionary primary;
                primary["CFBundleIconFiles"] = files;
                primary["CFBundleIconName"] = appIcon;
                PlistDictionary bundleIcons;
                bundleIcons["CFBundlePrimaryIcon"] = primary;
                return bundleIcons;
            };
            if (!appIcon.empty()) {
                partial["CFBundleIcons"] = icons(iphoneIcons);
                if (!ipadIcons.empty()) {
                    // The iPad entry lists the iPhone and iPad names together, sorted and without
                    // duplicates. It is written only if at least one iPad icon passed.
                    std::set<std::string> both = iphoneIcons;
                    both.insert(ipadIcons.begin(), ipadIcons.end());
                    partial["CFBundleIcons~ipad"] = icons(both);
                }
            }
            // The launch image name is copied as given. No check is made that such a set exists.
            if (!launchImage.empty())
                partial["UILaunchImageFile"] = launchImage;
            std::string xml;
            // Assets.car is already written at this point, so a failure here exits 1 and leaves
            // the car file in place.
            if (!PlistToXML(partial, xml, error) || !WriteFileAtomically(partialPlist, xml))
                return Fail("actool: error: cannot write " + partialPlist);
        }
        // Lists the written files under the results header, Assets.car first.
        std::cout << "/* com.apple.actool.compilation-results */\n" << carPath << "\n";
        if (!partialPlist.empty())
            std::cout << partialPlist << "\n";
        return 0;
    }
};

// Reads the arguments in order. -v or --version returns at once wherever it appears, unless an
// earlier option has already failed. Any argument not starting with "--" becomes a catalog path.
int Actool(const std::vector<std::string>& args)
{
    Compiler compiler;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument by advancing i, so "--compile out" uses two slots. At the end
        // of the list it returns false and the option fails. "--compile --platform" takes
        // "--platform" as the folder.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        // Holds the values of the options that are accepted and then dropped.
        std::string ignored;
        if (a == "-v" || a == "--version")
            return Version();
        if (a == "--compile") {
            if (!value(compiler.output))
                return Fail("actool: error: --compile needs a folder");
        } else if (a == "--platform") {
            if (!value(compiler.platform))
                return Fail("actool: error: --platform needs a value");
        } else if (a == "--minimum-deployment-target") {
            if (!value(compiler.deploymentTarget))
                return Fail("actool: error: --minimum-deployment-target needs a value");
        } else if (a == "--app-icon") {
            if (!value(compiler.appIcon))
                return Fail("actool: error: --app-icon needs a name");
        } else if (a == "--launch-image") {
            if (!value(compiler.launchImage))
                return Fail("actool: error: --launch-image needs a name");
        } else if (a == "--output-partial-info-plist") {
            if (!value(compiler.partialPlist))
                return Fail("actool: error: --output-partial-info-plist needs a file");
        } else if (a == "--target-device" || a == "--output-format" || a == "--product-type" ||
                   a == "--development-region" || a == "--sticker-pack-identifier-prefix") {
            if (!value(ignored))
                return Fail("actool: error: " + a + " needs a value");
        } else if (a == "--notices" || a == "--warnings" || a == "--errors" || a == "--compress-pngs" ||
                   a == "--enable-on-demand-resources" || a == "--enable-incremental-distill") {
            // Reporting and packing switches: our compiler always reports and
            // stores the PNG data as it is.
        } else if (a.rfind("--", 0) == 0) {
            // Any other "--" option is refused. A single-dash argument other than -v falls through
            // to the catalog list.
            return Fail("actool: error: unknown option " + a);
        } else {
            compiler.catalogs.push_back(a);
        }
    }
    return compiler.Run();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // xcrun's own options: an SDK choice means nothing here.
    size_t first = 0;
    // Leading arguments that start with "-" are treated as xcrun's own options, and the first
    // argument that does not is the tool name.
    while (first < args.size() && args[first].rfind("-", 0) == 0) {
        if (args[first] == "--version") {
            std::cout << "xcrun version 65 (Tomewright stand-in).\n";
            return 0;
        }
        // -sdk skips its value. If nothing follows it, only the flag itself is skipped.
        if ((args[first] == "-sdk" || args[first] == "--sdk") && first + 1 < args.size())
            ++first;
        else if (args[first] == "--find" && first + 1 < args.size()) {
            // --find answers only for actool, printing this program's own invoked path.
            if (args[first + 1] != "actool")
                return Fail("xcrun: error: unable to find utility \"" + args[first + 1] + "\"");
            std::cout << argv[0] << "\n";
            return 0;
        }
        // Any other leading dash option is skipped without a message.
        ++first;
    }
    if (first >= args.size())
        return Fail("Usage: xcrun [-sdk SDK] actool ...");
    std::string tool = args[first];
    if (tool != "actool")
        return Fail("xcrun: error: unable to find utility \"" + tool + "\", not a developer tool or in PATH");
    // Passes everything after the tool name to Actool.
    return Actool(std::vector<std::string>(args.begin() + first + 1, args.end()));
}
