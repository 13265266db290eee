// The PDF layer's layout markup: parse, lay out over as many pages as it takes, and
// save. Image sources resolve in the scratch folder, where the seeds' images lie.
#include "fuzz/FuzzSupport.h"

#include "Pdf/PdfDocument.h"

#include <wx/filefn.h>

#include <cstdio>

namespace {

// The seeds name these images by their bare names.
void CopyImages() {
    static const bool copied = [] {
        for (const char* name : {"logo.png", "photo.jpg", "truncated.png"})
            wxCopyFile(wxString(MB_TEST_DATA "/pdf/") + name, FuzzFolder() + "/" + name);
        return true;
    }();
    (void)copied;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    CopyImages();
    wxSetWorkingDirectory(FuzzFolder());
    PdfDocument pdf;
    pdf.SetFont("Arial", "", 10);
    pdf.SetImageScale(4);
    pdf.AddPage();
    pdf.WriteXml(wxString::FromUTF8(reinterpret_cast<const char*>(data), size));
    const wxString out = FuzzFolder() + "/out.pdf";
    pdf.SaveAsFile(out);
    std::remove(out.utf8_str());
    FuzzDropLog();
    return 0;
}
