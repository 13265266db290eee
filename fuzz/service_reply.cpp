// The service client's reply checks and its JSON and XML fault readers, on a reply
// file as the service might send it. The first byte chooses the kind of request.
#include "fuzz/FuzzSupport.h"

#include "QBCommon/QBOnline.h"

#include <wx/log.h>
#include <wx/xml/xml.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    QBOnline client;
    client.responseFile = FuzzFile("response.txt", data + 1, size - 1);
    client.CheckFormat((mode & 1) != 0, true, (mode & 2) != 0);
    client.LogJSONFault();
    client.LogXMLFault();
    {
        wxLogNull quiet;
        wxXmlDocument doc;
        if (doc.Load(client.responseFile, "UTF-8") && doc.GetRoot()) {
            wxString name, country;
            ParseCompanyInfoXML(doc, name, country);
        }
    }
    FuzzDropLog();
    return 0;
}
