#include "DocumentFixture.h"

#include <wx/image.h>
#include <wx/xml/xml.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "TWApp.h"
#include "TWAppConfig.h"
#include "TWAppManager.h"
#include "TWConfig.h"
#include "TWWorkFolder.h"
#include "TestSupport.h"

namespace tw::test {

namespace {

wxImage Gradient(int width, int height)
{
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetRGB(x, y, static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1)),
                         static_cast<unsigned char>(y * 255 / (height > 1 ? height - 1 : 1)), 90);
    return image;
}

bool WriteImage(const std::string& path, int width, int height, wxBitmapType type)
{
    if (!wxImage::FindHandler(type))
        wxInitAllImageHandlers();
    return Gradient(width, height).SaveFile(wxString::FromUTF8(path), type);
}

} // namespace

bool WritePng(const std::string& path, int width, int height)
{
    return WriteImage(path, width, height, wxBITMAP_TYPE_PNG);
}

bool WriteJpeg(const std::string& path, int width, int height)
{
    return WriteImage(path, width, height, wxBITMAP_TYPE_JPEG);
}

std::string MakeEBookFolder(const std::string& parent, const std::string& title,
                            const std::string& name)
{
    namespace fs = std::filesystem;
    const std::string folder = parent + "/" + name;
    std::error_code error;
    fs::create_directories(folder + "/data", error);
    fs::create_directories(folder + "/content/medium", error);

    wxXmlDocument doc;
    doc.SetFileEncoding("UTF-8");
    wxXmlNode* root = new wxXmlNode(wxXML_ELEMENT_NODE, "bookinfo");
    root->AddAttribute("title", wxString::FromUTF8(title));
    doc.SetRoot(root);
    doc.Save(wxString::FromUTF8(folder + "/data/bookinfo.xml"), 2);

    WriteJpeg(folder + "/content/medium/page1.jpg", 60, 80);
    WriteJpeg(folder + "/content/medium/page2.jpg", 60, 80);
    return folder;
}

void ResetDocuments()
{
    TWAppManager::Reset();
    TWAppConfig::ForgetProvisionLists();
    TWAppConfig::SetIdentitySha1Lookup(nullptr);
    TWAppConfig::SetProvisionTargetReader(nullptr);
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path documents(TWConfig::GetDocumentPath().utf8_string());
    if (fs::exists(documents, error))
        for (const auto& entry : fs::directory_iterator(documents, error))
            fs::remove_all(entry.path(), error);
}

TWApp* MakeListedApp(const wxString& name, const std::vector<std::string>& bookFolders)
{
    TWApp* app = new TWApp;
    app->name = name;
    for (const std::string& folder : bookFolders)
        app->AddBook(wxString::FromUTF8(folder).wc_str());
    TWAppManager::Get()->AddApp(app);
    TWAppManager::Get()->Save();
    return app;
}

std::string MakeKilledRunsFolder(TWJob job, const std::function<void(const std::string&)>& plant)
{
    // The child says its folder through a pipe: it may run as a user who
    // can write nowhere the test can read.
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return std::string();
    }
    // The child's only thread is the main one, which takes its folder
    // without sweeping what earlier killed runs left.
    RunInChild([&] {
        ::close(said[0]);
        auto* folder = new TWWorkFolder(job); // never destroyed: the run is killed
        ASSERT_TRUE(folder->IsOk()) << folder->Why();
        const std::string path = folder->Path().utf8_string();
        if (plant)
            plant(path);
        ASSERT_EQ(::write(said[1], path.data(), path.size()), static_cast<ssize_t>(path.size()));
    });
    ::close(said[1]);
    std::string path;
    char buffer[4096];
    for (ssize_t got; (got = ::read(said[0], buffer, sizeof buffer)) > 0;)
        path.append(buffer, static_cast<size_t>(got));
    ::close(said[0]);
    EXPECT_FALSE(path.empty()) << "no killed run's folder";
    return path;
}

} // namespace tw::test
