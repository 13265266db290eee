#include "Common/InstallConfig.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/stream.h>

#include <memory>
#include <set>

namespace {

// The page's text, or nothing when it is missing or not an HTML page (the help window
// shows any other type as plain text).
wxString PageText(wxFileSystem& fs, const wxString& location) {
    std::unique_ptr<wxFSFile> file(fs.OpenFile(location));
    if (!file || !file->GetStream() || file->GetMimeType() != "text/html") return wxString();
    char buf[4096];
    wxInputStream* in = file->GetStream();
    std::string bytes;
    while (in->Read(buf, sizeof buf).LastRead() > 0) bytes.append(buf, in->LastRead());
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

// The book the program opens, packed by the build into the resources folder beside the
// executable: every section number that the main window asks for names a page of the
// book, and every page of its contents and index is there.
TEST(HelpBook, EverySectionNumberOpensAPage) {
    if (!wxFileSystem::HasHandlerForPath("file:/x.htb#zip:a.htm")) wxFileSystem::AddHandler(new wxArchiveFSHandler);
    const wxFileName book(ResourcesFolder(), wxTheApp->GetAppName(), "htb");
    ASSERT_TRUE(book.FileExists()) << book.GetFullPath();

    wxHtmlHelpController help;
    ASSERT_TRUE(help.AddBook(book));
    wxHtmlHelpData* data = help.GetHelpData();
    ASSERT_EQ(data->GetBookRecArray().size(), 1u);
    EXPECT_EQ(data->GetBookRecArray()[0].GetTitle(), "Marrowbill Help");

    wxFileSystem fs;
    std::set<wxString> pages;
    for (int section = 0; section <= 10; ++section) {
        const wxString page = data->FindPageById(section);
        ASSERT_FALSE(page.empty()) << "section " << section;
        pages.insert(page);
        const wxString text = PageText(fs, page);
        EXPECT_NE(text.find("<h1>"), wxString::npos) << page;
        // Section pages carry their number in the heading, as the contents do.
        if (section > 0) {
            EXPECT_NE(text.find(wxString::Format("<h1>%d. ", section)), wxString::npos) << page;
        }
    }
    EXPECT_EQ(pages.size(), 11u) << "each section has a page of its own";
    EXPECT_TRUE(data->FindPageById(11).empty());

    for (const wxHtmlHelpDataItems* list : {&data->GetContentsArray(), &data->GetIndexArray()}) {
        EXPECT_GT(list->size(), 11u);
        for (size_t i = 0; i < list->size(); ++i) {
            EXPECT_FALSE(PageText(fs, (*list)[i].GetFullPath()).empty()) << (*list)[i].name;
        }
    }
    EXPECT_NE(PageText(fs, data->GetBookRecArray()[0].GetFullPath("licence.html")).find("Tarnwick Software"),
              wxString::npos);
}

}  // namespace
