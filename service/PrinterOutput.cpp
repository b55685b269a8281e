// Output to system printers.
#include "service/PrintParams.h"

#include <vector>

int WriteRawToPrinter(const uint8_t*, size_t, const std::wstring&)
{
    return kRawOpenFailed;
}

int PrintToPrinter(vantik::BTLContext* context, int useDefault, int copies, const char* data,
                   const std::wstring& name, uint32_t langSet, uint32_t, uint32_t)
{
    if (langSet != 0) {
        std::vector<uint8_t> bytes;
        const int result = context->Encode(useDefault != 0, copies, data, &bytes);
        if (result != 0)
            return result;
        return WriteRawToPrinter(bytes.data(), bytes.size(), name);
    }
    context->m_nResult = kPrinterOpenFailed;
    context->m_strLastError = L"打印失败：无法访问目标打印机！";
    return kPrinterOpenFailed;
}
