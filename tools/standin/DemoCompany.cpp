// The built-in demo company: a small Australian business with GST, a few terms, items,
// customers and invoices. The company name comes from the command line.
#include "tools/standin/DemoCompany.h"

#include "tools/standin/Json.h"

namespace standin {

// Returns a new document on every call, so each caller owns its seed. The records span several
// shapes: an exclusive and an inclusive invoice, a description-only line with no Amount, subtotal
// lines repeating the sum of the sales lines, an invoice with no BillAddr and one whose BillAddr
// holds free lines instead of city and postcode, a customer with no SalesTermRef, a standard and a
// date-driven term, and a purchase-only and an untaxed tax code.
rapidjson::Document DemoCompany(const std::string& companyName) {
    // The records refer to each other by Id. Invoices point at customers through CustomerRef,
    // lines and items at tax codes through TaxCodeRef, tax codes at rates through TaxRateRef,
    // rates at the agency through AgencyRef, and the payment at invoice 130 through LinkedTxn.
    // Preferences' DefaultTerms and the customers' SalesTermRef point at terms. Changing an Id
    // means changing each reference to it.
    rapidjson::Document data;
    // Line Amounts agree with UnitPrice times Qty where both are given (85.5 × 2 = 171, 11 × 10 =
    // 110). Code 10 leads to a 10 per cent sales rate and code 4 to a 0 per cent one. Invoice
    // 130's 171 plus 17.1 thus matches the 188.1 payment that leaves its Balance at 0, and invoice
    // 132's 1200 at 10 per cent plus 150 untaxed gives its Balance of 1470. The raw-string
    // delimiter lets the JSON hold any text but its own closing sequence.
    ParseJson(R"demo({
 "CompanyInfo": {"Id":"1","SyncToken":"3","CompanyName":"","LegalName":"",
   "Country":"AU","PrimaryPhone":{"FreeFormNumber":"02 5550 1234"},
   "Email":{"Address":"accounts@example.com.au"},
   "CompanyAddr":{"Id":"1","Line1":"12 Mill Road","City":"Bathurst","CountrySubDivisionCode":"NSW",
                  "PostalCode":"2795","Country":"AU"},
   "CustomerCommunicationAddr":{"Id":"2","Line1":"PO Box 7","City":"Bathurst","CountrySubDivisionCode":"NSW",
                  "PostalCode":"2795","Country":"Australia"},
   "LegalAddr":{"Id":"3","Line1":"12 Mill Road","City":"Bathurst","CountrySubDivisionCode":"NSW",
                  "PostalCode":"2795"},
   "MetaData":{"CreateTime":"2023-07-01T09:00:00.000+10:00","LastUpdatedTime":"2024-02-01T09:00:00.000+11:00"}},
 "Preferences": {"Id":"1","SyncToken":"2",
   "AccountingInfoPrefs":{"CustomerTerminology":"Customers"},
   "SalesFormsPrefs":{"AllowDiscount":false,"CustomTxnNumbers":true,"DefaultTerms":{"value":"3"},
     "DefaultCustomerMessage":"Thank you for your business.",
     "CustomField":[
       {"CustomField":[{"Name":"SalesFormsPrefs.UseSalesCustom1","Type":"BooleanType","BooleanValue":true},
                       {"Name":"SalesFormsPrefs.UseSalesCustom2","Type":"BooleanType","BooleanValue":false},
                       {"Name":"SalesFormsPrefs.UseSalesCustom3","Type":"BooleanType","BooleanValue":false}]},
       {"CustomField":[{"Name":"SalesFormsPrefs.SalesCustomName1","Type":"StringType","StringValue":"Order No"}]}]},
   "TaxPrefs":{"UsingSalesTax":true,"PartnerTaxEnabled":true},
   "CurrencyPrefs":{"HomeCurrency":{"value":"AUD"}}},
 "Term": [
   {"Id":"3","SyncToken":"0","Name":"Net 30","Active":true,"Type":"STANDARD","DueDays":30},
   {"Id":"4","SyncToken":"0","Name":"15th next month","Active":true,"Type":"DATE_DRIVEN","DayOfMonthDue":15,
    "DueNextMonthDays":0},
   {"Id":"5","SyncToken":"0","Name":"Due on receipt","Active":true,"Type":"STANDARD","DueDays":0}],
 "TaxAgency": [{"Id":"1","SyncToken":"0","DisplayName":"Australian Taxation Office"}],
 "TaxRate": [
   {"Id":"20","SyncToken":"0","Name":"GST (sales)","Active":true,"RateValue":10,"AgencyRef":{"value":"1"}},
   {"Id":"21","SyncToken":"0","Name":"GST free (sales)","Active":true,"RateValue":0,"AgencyRef":{"value":"1"}},
   {"Id":"22","SyncToken":"0","Name":"GST (purchases)","Active":true,"RateValue":10,"AgencyRef":{"value":"1"}}],
 "TaxCode": [
   {"Id":"10","SyncToken":"0","Name":"GST","Description":"GST","Active":true,"Taxable":true,"TaxGroup":true,
    "SalesTaxRateList":{"TaxRateDetail":[{"TaxRateRef":{"value":"20","name":"GST (sales)"},
                                          "TaxTypeApplicable":"TaxOnAmount","TaxOrder":0}]},
    "PurchaseTaxRateList":{"TaxRateDetail":[]}},
   {"Id":"4","SyncToken":"0","Name":"FRE","Description":"GST free","Active":true,"Taxable":true,"TaxGroup":true,
    "SalesTaxRateList":{"TaxRateDetail":[{"TaxRateRef":{"value":"21","name":"GST free (sales)"},
                                          "TaxTypeApplicable":"TaxOnAmount","TaxOrder":0}]},
    "PurchaseTaxRateList":{"TaxRateDetail":[]}},
   {"Id":"7","SyncToken":"0","Name":"NCG","Description":"GST on non-capital purchases","Active":true,"Taxable":true,
    "TaxGroup":false,"SalesTaxRateList":{"TaxRateDetail":[]},
    "PurchaseTaxRateList":{"TaxRateDetail":[{"TaxRateRef":{"value":"22","name":"GST (purchases)"},
                                             "TaxTypeApplicable":"TaxOnAmount","TaxOrder":0}]}},
   {"Id":"8","SyncToken":"0","Name":"N-T","Description":"Not reportable","Active":true,"Taxable":false,
    "TaxGroup":false}],
 "Item": [
   {"Id":"1","SyncToken":"0","Name":"Hours","Description":"Labour","Active":true,"Type":"Service","UnitPrice":85.5,
    "SalesTaxIncluded":false,"IncomeAccountRef":{"value":"79"},"SalesTaxCodeRef":{"value":"10"}},
   {"Id":"2","SyncToken":"0","Name":"Timber","Description":"Hardwood, per metre","Active":true,"Type":"NonInventory",
    "UnitPrice":12.1,"SalesTaxIncluded":true,"IncomeAccountRef":{"value":"79"},"SalesTaxCodeRef":{"value":"10"}},
   {"Id":"3","SyncToken":"0","Name":"Delivery","Description":"Delivery within 50 km","Active":true,"Type":"Service",
    "UnitPrice":40,"SalesTaxIncluded":false,"IncomeAccountRef":{"value":"79"},"SalesTaxCodeRef":{"value":"10"}},
   {"Id":"4","SyncToken":"0","Name":"Export crate","Description":"Crating for export","Active":true,"Type":"Service",
    "UnitPrice":150,"SalesTaxIncluded":false,"IncomeAccountRef":{"value":"79"},"SalesTaxCodeRef":{"value":"4"}}],
 "Customer": [
   {"Id":"58","SyncToken":"0","DisplayName":"Ridgeway Cafe","CompanyName":"Ridgeway Cafe","Active":true,
    "SalesTermRef":{"value":"3"},"PrimaryEmailAddr":{"Address":"orders@ridgeway.example"},
    "BillAddr":{"Id":"101","Line1":"3 High St","City":"Orange","CountrySubDivisionCode":"NSW","PostalCode":"2800"}},
   {"Id":"59","SyncToken":"1","DisplayName":"Ada Quill","Title":"Ms","GivenName":"Ada","FamilyName":"Quill",
    "Active":true,"SalesTermRef":{"value":"4"},
    "BillAddr":{"Id":"102","Line1":"9 Wattle Lane","City":"Kelso","CountrySubDivisionCode":"NSW","PostalCode":"2795"}},
   {"Id":"60","SyncToken":"0","DisplayName":"Blue Gum Builders","CompanyName":"Blue Gum Builders Pty Ltd",
    "GivenName":"Sam","FamilyName":"Reyes","Active":true,
    "BillAddr":{"Id":"103","Line1":"Unit 4","Line2":"22 Depot Road","City":"Lithgow","CountrySubDivisionCode":"NSW",
                "PostalCode":"2790","Country":"Australia"}}],
 "Employee": [{"Id":"70","SyncToken":"0","DisplayName":"Jo Marsh","Active":true}],
 "Vendor": [{"Id":"80","SyncToken":"0","DisplayName":"Central Timber Supplies","Active":true}],
 "Invoice": [
   {"Id":"130","SyncToken":"0","DocNumber":"1001","TxnDate":"2024-01-15","DueDate":"2024-02-14",
    "CustomerRef":{"value":"58","name":"Ridgeway Cafe"},"SalesTermRef":{"value":"3"},
    "GlobalTaxCalculation":"TaxExcluded","CurrencyRef":{"value":"AUD","name":"Australian Dollar"},
    "CustomerMemo":{"value":"Thank you for your business."},
    "CustomField":[{"DefinitionId":"1","Name":"Order No","Type":"StringType","StringValue":"PO-77"}],
    "BillAddr":{"Id":"101","Line1":"3 High St","City":"Orange","CountrySubDivisionCode":"NSW","PostalCode":"2800",
                "Country":"Australia"},
    "Line":[
      {"Id":"1","LineNum":1,"Description":"Labour","Amount":171,"DetailType":"SalesItemLineDetail",
       "SalesItemLineDetail":{"ItemRef":{"value":"1","name":"Hours"},"UnitPrice":85.5,"Qty":2,
                              "TaxCodeRef":{"value":"10"}}},
      {"Amount":171,"DetailType":"SubTotalLineDetail","SubTotalLineDetail":{}}],
    "Balance":0,"MetaData":{"CreateTime":"2024-01-15T10:00:00.000+11:00",
                            "LastUpdatedTime":"2024-02-01T12:30:00.000+11:00"}},
   {"Id":"131","SyncToken":"1","DocNumber":"1002","TxnDate":"2024-02-03","DueDate":"2024-03-15",
    "CustomerRef":{"value":"59","name":"Ada Quill"},"SalesTermRef":{"value":"4"},
    "GlobalTaxCalculation":"TaxInclusive","CurrencyRef":{"value":"AUD","name":"Australian Dollar"},
    "CustomField":[{"DefinitionId":"1","Name":"Order No","Type":"StringType","StringValue":""}],
    "Line":[
      {"Id":"1","LineNum":1,"Description":"Hardwood, per metre","Amount":110,"DetailType":"SalesItemLineDetail",
       "SalesItemLineDetail":{"ItemRef":{"value":"2","name":"Timber"},"UnitPrice":11,"Qty":10,
                              "TaxCodeRef":{"value":"10"}}},
      {"Id":"2","LineNum":2,"Description":"Cut to length","DetailType":"DescriptionOnly","DescriptionLineDetail":{}},
      {"Amount":110,"DetailType":"SubTotalLineDetail","SubTotalLineDetail":{}}],
    "Balance":60.5,"MetaData":{"CreateTime":"2024-02-03T08:15:00.000+11:00",
                               "LastUpdatedTime":"2024-02-03T08:15:00.000+11:00"}},
   {"Id":"132","SyncToken":"0","DocNumber":"1003","TxnDate":"2024-02-20","DueDate":"2024-03-21",
    "CustomerRef":{"value":"60","name":"Blue Gum Builders"},"SalesTermRef":{"value":"3"},
    "GlobalTaxCalculation":"TaxExcluded","CurrencyRef":{"value":"AUD","name":"Australian Dollar"},
    "CustomField":[{"DefinitionId":"1","Name":"Order No","Type":"StringType","StringValue":"BG-12"}],
    "BillAddr":{"Id":"104","Line1":"Sam Reyes","Line2":"Blue Gum Builders Pty Ltd","Line3":"Unit 4, 22 Depot Road",
                "Line4":"Lithgow NSW 2790"},
    "Line":[
      {"Id":"1","LineNum":1,"Description":"Site labour, fixed price","Amount":1200,"DetailType":"SalesItemLineDetail",
       "SalesItemLineDetail":{"ItemRef":{"value":"1","name":"Hours"},"TaxCodeRef":{"value":"10"}}},
      {"Id":"2","LineNum":2,"Description":"Crating for export","Amount":150,"DetailType":"SalesItemLineDetail",
       "SalesItemLineDetail":{"ItemRef":{"value":"4","name":"Export crate"},"TaxCodeRef":{"value":"4"}}},
      {"Amount":1350,"DetailType":"SubTotalLineDetail","SubTotalLineDetail":{}}],
    "Balance":1470,"MetaData":{"CreateTime":"2024-02-20T14:05:00.000+11:00",
                               "LastUpdatedTime":"2024-02-20T14:05:00.000+11:00"}}],
 "CreditMemo": [],
 "Payment": [
   {"Id":"140","SyncToken":"0","TxnDate":"2024-02-10","TotalAmt":188.1,"CustomerRef":{"value":"58"},
    "Line":[{"Amount":188.1,"LinkedTxn":[{"TxnId":"130","TxnType":"Invoice"}]}]}],
 "SalesReceipt": []
})demo", data);
    // The literal always holds CompanyInfo, so JsonMember finds an object to dereference.
    rapidjson::Value& info = *JsonMember(data, "CompanyInfo");
    // SetJsonMember puts the name in place of the empty placeholder, so CompanyInfo keeps its
    // member order when written. JsonString copies the text into the document's allocator, so the
    // argument need not outlive the call.
    SetJsonMember(info, "CompanyName", JsonString(companyName, data.GetAllocator()), data.GetAllocator());
    // The legal name is set to the same text as the company name.
    SetJsonMember(info, "LegalName", JsonString(companyName, data.GetAllocator()), data.GetAllocator());
    // Returned by value. Its strings were copied into its own allocator when parsed, so nothing
    // refers to the literal's text.
    return data;
}

}  // namespace standin
