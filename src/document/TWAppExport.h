// The frame every exporter runs in: the exporter base with its step count,
// the interface through which progress, failure and completion are
// reported, the manager that owns the exporters, and the worker thread that
// runs them one after another.
//
// Threads: the manager lives on the GUI thread; the export thread runs every
// exporter's DoExport and makes every handler call.  A handler must hand its
// data to the GUI thread (a posted event) and return: it may never wait for
// the GUI thread, which can itself be blocked in StopExport waiting for the
// export thread.
#pragma once

#include <wx/string.h>
#include "TWWorkerThread.h"

#include <memory>
#include <vector>

class TWSystemReasonLog;
class TWWorkFolder;

class TWApp;
struct TWBookInfo;
class TWAppExportHandler;

// One row of a constant image table of the exporters: a file name inside
// the built app and its size in pixels.
struct IconInfo
{
    const char* fileName;
    int width;
    int height;
};

// The user's text for a local book that could not be copied into the app.
// A link of the book that leads outside its folder (outsideLink, relative
// to the book, empty when there was none) is named: the user has to remove
// it, since nothing from outside a book goes into a published app.  Any
// other failure reads as a missing book.
wxString TWBookCopyError(const wxString& bookPath, const wxString& outsideLink);
// The user's text for an online book whose first page's image is not in
// the image cache, with the exporter's code: the book by its title and its
// address (without a password), since such a book has no folder.
wxString TWOnlineBookImageError(const TWBookInfo& book, int code);

class TWAppExport
{
public:
    TWAppExport(TWApp* app, TWAppExportHandler* handler);
    // The manager destroys exporters through this class.
    virtual ~TWAppExport();

    // The exporter's whole work; true when it succeeded or had nothing to
    // do.  On failure the user-facing text is on the app
    // (TWApp::SetExportError).  The base does nothing and returns false.
    virtual bool DoExport();

    TWApp* app;                  // not owned
    TWAppExportHandler* handler; // not owned; may be null
    long step = 0;               // progress reports issued in this run
    long maxStep = 0;            // reports planned for one run, fixed at construction
    // The work folder of the run under way, which no other run shares: set
    // by the export thread for the run and cleared when the run ends.
    wxString workFolder;

protected:
    // Where this run writes its work files: workFolder, or for an exporter
    // run on its own (a test, a tool) a work folder of its own, kept until
    // it runs again or is destroyed.  Empty, with the text for the user in
    // why, when no folder can be had.
    wxString TakeWorkFolder(wxString& why);
    // Reports that the step named key begins: when a handler is set, step
    // goes up by one and the handler hears the new step with the key's
    // translation.  Without a handler nothing is counted.
    void ReportStep(const char* key);
    // True when the export thread running this exporter has been asked to
    // stop.  Always false outside a toolkit thread (an exporter run
    // directly by a test or a tool).
    static bool StopRequested();

private:
    std::unique_ptr<TWWorkFolder> ownFolder;
};

class TWAppExportHandler
{
public:
    virtual ~TWAppExportHandler() = default;

    // A step begins.  From an exporter, value is its own new step; from the
    // export thread to the window, the run's whole percentage.
    virtual void OnExportUpdate(TWAppExport* exporter, long value, const wxString& message) = 0;
    // The export failed.  The text is empty in the program: the message for
    // the user is the one stored on the app.
    virtual void OnExportError(const wxString& message) = 0;
    // Every exporter succeeded.
    virtual void OnExportFinish() {}
};

// The worker that runs one export.  Joinable: the manager joins and deletes
// it.
class TWExportThread : public TWWorkerThread, public TWAppExportHandler
{
public:
    TWExportThread(std::vector<TWAppExport*>* exports, TWAppExportHandler* ui);

    void OnExportUpdate(TWAppExport* exporter, long value, const wxString& message) override;
    // An exporter may give up through its handler: the message goes to the
    // window and the run ends after that exporter returns, with no further
    // report of any kind.
    void OnExportError(const wxString& message) override;

    // The run's percentage for a step sum, computed in single precision as
    // the window has always seen it (divide first, then multiply by 100).
    static long Percentage(long stepSum, long maxStep);

protected:
    ExitCode Entry() override;

private:
    void RunExports();
    void LogStop();

    std::vector<TWAppExport*>* exports; // the manager's list, shared
    TWSystemReasonLog* reasons = nullptr; // this thread's log target during Entry
    TWAppExportHandler* ui;             // may be null
    long maxStep = 0;
    bool aborted = false; // an exporter called OnExportError
    wxString stepUnderWay; // the label of the last step begun
};

class TWAppExportManager
{
public:
    TWAppExportManager(TWApp* app, TWAppExportHandler* handler);
    // Stops a running export (waiting for it), then destroys the exporters.
    ~TWAppExportManager();

    TWAppExportManager(const TWAppExportManager&) = delete;
    TWAppExportManager& operator=(const TWAppExportManager&) = delete;

    // The manager takes ownership.  Only while no export runs.
    void AddExport(TWAppExport* exporter);
    // The Android exporter, then the iOS one, for the manager's app.  Their
    // step counts are fixed from the app's settings now, so add them right
    // before the run.
    void AddDefaultExport();

    // Starts a run over every exporter on a new export thread; with wait
    // the call returns when the run has ended.  Does nothing (logged) while
    // a run is under way or when there is no exporter.
    void DoExport(bool wait);
    // Asks a running export to stop and waits for its thread to end (no
    // events are dispatched meanwhile), then discards the thread object.
    void StopExport();
    bool IsExporting() const;

    const std::vector<TWAppExport*>& GetExports() const { return exports; }

private:
    TWApp* app;
    TWAppExportHandler* handler;
    std::vector<TWAppExport*> exports; // owned, in run order
    TWExportThread* thread = nullptr;  // owned
};
