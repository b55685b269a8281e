// Output to the system's print queues: the printer language as a RAW job, or
// each copy drawn as a bitmap page of one PDF job.
#include "service/PrintParams.h"

#include "label/Encoding.h"
#include "platform/Bitmap.h"
#include "platform/PrintJob.h"
#include "printout/PageTarget.h"
#include "printout/PdfDocument.h"
#include "printout/PrintLimits.h"
#include "service/Log.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr wchar_t kTextSuccess[] = L"打印成功！";
constexpr wchar_t kTextPrinterOpen[] = L"打印失败：无法访问目标打印机！";
constexpr wchar_t kTextPrinterStart[] = L"打印失败：无法启动打印！";
constexpr wchar_t kTextStopped[] = L"服务停止，未打印";
constexpr char kRawDocument[] = "My Document";
constexpr char kBitmapDocument[] = "KIV Printing";
// Printer names longer than the spooler's name buffer are not printers.
constexpr size_t kMaxPrinterName = 259;
// Used when the queue names no resolution and the paper none either.
constexpr int kDefaultResolution = 300;
// What a job's name keeps of the command's id.
constexpr size_t kJobNameIdChars = 64;

int Outcome(vantik::BTLContext* context, int code, const wchar_t* text)
{
    context->m_nResult = code;
    context->m_strLastError = text;
    return code;
}

// Copies above what bitmap pages take: 0, or the code with the text that
// names the limit.
int RefuseBitmapCopies(vantik::BTLContext* context, int copies)
{
    if (copies <= vantik::kMaxBitmapCopies)
        return kPortOk;
    return Outcome(context, kPrinterStartFailed, vantik::CopiesAboveLimitText(vantik::kMaxBitmapCopies).c_str());
}

// The result names no queue; the log says which queue failed, at which step,
// and why.
int LogQueueFailure(const std::wstring& name, const wchar_t* step, int code, const std::wstring& reason)
{
    if (name.size() > kMaxPrinterName)
        WriteLogFormat(0, L"打印失败：打印队列名称超过%d个字符\r\n", static_cast<int>(kMaxPrinterName));
    else
        WriteLogFormat(0, L"打印失败：打印队列 %s %s：%s\r\n", name.c_str(), step, reason.c_str());
    return code;
}

// Why a call on the queue failed: that the print server did not answer in
// time, did not confirm the document or lost the connection, or what it
// answered (a server elsewhere may say anything).
std::wstring QueueFailureReason(int result)
{
    if (result == platform::kJobNoAnswer)
        return L"打印服务器" + std::to_wstring(g_nPrintServerWaitMs.load()) + L"毫秒没有应答";
    if (result == platform::kJobUnconfirmed)
        return L"打印服务器没有确认收到文档";
    if (result == platform::kJobConnectionLost)
        return L"与打印服务器的连接中断";
    if (result == platform::kJobAborted)
        return kTextStopped;
    if (result == platform::kJobNoServer)
        return L"无法连接打印服务器 " + LogSafeText(Utf8ToWide(platform::PrintServerAddress()));
    const std::wstring answered = LogSafeText(Utf8ToWide(platform::PrintJob::LastError()));
    if (result == platform::kJobQueueFull)
        return L"打印队列" + std::to_wstring(g_nPrintServerWaitMs.load()) + L"毫秒内没有空位（" + answered + L"）";
    return answered;
}

// A queue that cannot be reached: gone, or on a print server that is down.
bool Unreachable(int result)
{
    return result == platform::kJobNoPrinter || result == platform::kJobNoServer;
}

// A failure after which the command's other pages fail at once: the queue
// cannot be reached or stayed full, or the print server went silent or lost
// a document.
bool FailsTheCommand(int result)
{
    return Unreachable(result) || result == platform::kJobNoAnswer || result == platform::kJobUnconfirmed ||
           result == platform::kJobQueueFull;
}

// A step of a job on the queue, as the log names it.
struct QueueStep {
    const wchar_t* m_szLogged;
    bool m_bOpening;  // looking the queue up
};
constexpr QueueStep kStepOpen{L"无法打开", true};
constexpr QueueStep kStepCreate{L"不接受打印任务", false};
constexpr QueueStep kStepStart{L"无法开始文档", false};
constexpr QueueStep kStepWrite{L"写入失败", false};
constexpr QueueStep kStepFinish{L"未接受文档", false};

// What the cloud is told of a failed step: the texts of the bitmap pages
// where the queue could not be reached or did not take the job, and the
// reason the log gives where the server went silent, lost the document or
// the connection, or the queue stayed full.
std::wstring QueueFailureText(int result, const QueueStep& step, const std::wstring& reason)
{
    if (result == platform::kJobAborted)
        return kTextStopped;
    if (result == platform::kJobNoAnswer || result == platform::kJobUnconfirmed ||
        result == platform::kJobConnectionLost || result == platform::kJobQueueFull)
        return L"打印失败：" + reason;
    return step.m_bOpening || Unreachable(result) ? kTextPrinterOpen : kTextPrinterStart;
}

// A failed step, logged with its reason; text receives what the cloud is
// told.
int QueueFailure(const std::wstring& name, PrinterCommandQueue& queue, int result, const QueueStep& step, int code,
                 std::wstring& text)
{
    const std::wstring reason = QueueFailureReason(result);
    if (FailsTheCommand(result)) {
        queue.m_nFailure = result;
        queue.m_strReason = reason;
    }
    text = QueueFailureText(result, step, reason);
    return LogQueueFailure(name, step.m_szLogged, code, reason);
}

// The same for a bitmap page, whose context takes the code and the text.
int QueueFailure(vantik::BTLContext* context, const std::wstring& name, PrinterCommandQueue& queue, int result,
                 const QueueStep& step, int code)
{
    std::wstring text;
    QueueFailure(name, queue, result, step, code, text);
    return Outcome(context, code, text.c_str());
}

// The queue as the command found it at its first page; null when it could
// not be looked up then, or has failed for good since (logged, and text
// receives what the cloud is told).
const platform::PrintQueue* LookUpQueue(const std::wstring& name, PrinterCommandQueue& queue,
                                        platform::ServerWait& wait, std::wstring& text)
{
    if (!queue.m_bLookedUp) {
        queue.m_bLookedUp = true;
        auto found = std::make_unique<platform::PrintQueue>();
        const int result =
            name.size() > kMaxPrinterName ? platform::kJobNoPrinter : found->Open(WideToUtf8(name), wait);
        if (result == platform::kJobOk) {
            queue.m_pQueue = std::move(found);
        } else {
            queue.m_nFailure = result;
            queue.m_strReason = QueueFailureReason(result);
        }
    }
    if (queue.m_nFailure != platform::kJobOk) {
        text = QueueFailureText(queue.m_nFailure, kStepOpen, queue.m_strReason);
        LogQueueFailure(name, kStepOpen.m_szLogged, 0, queue.m_strReason);
        return nullptr;
    }
    return queue.m_pQueue.get();
}

// A job's title: the document's name and, in a command, its id and the
// page, so that the queue's jobs tell which page each is.
std::string JobTitle(const char* document, const PrinterCommandQueue& queue)
{
    if (queue.m_nPages == 0)
        return document;
    return std::string(document) + " (" + queue.m_strCommand + " " + std::to_string(queue.m_nPage + 1) + "/" +
           std::to_string(queue.m_nPages) + ")";
}

// Creates the job; a creation whose answer did not come or could not be
// used may have left a job on the queue, which is looked for, cancelled and
// logged.
int CreateJob(platform::PrintJob& job, const char* document, const platform::JobOptions& options,
              const std::wstring& name, const PrinterCommandQueue& queue)
{
    const int created = job.Create(JobTitle(document, queue), options);
    if (!job.MayHaveLeftJob())
        return created;
    const bool unanswered = created == platform::kJobNoAnswer || created == platform::kJobConnectionLost ||
                            created == platform::kJobAborted;
    const std::wstring shown = LogSafeText(Utf8ToWide(job.Name()));
    const std::wstring what = (unanswered ? L"没有收到任务 " + shown + L" 的创建应答"
                                          : L"任务 " + shown + L" 的创建应答无法使用");
    const int left = job.Cancel();
    if (left > 0)
        WriteLogFormat(0, L"打印队列 %s %s，已在服务器上找到并取消（任务号%d）\r\n", name.c_str(), what.c_str(), left);
    else if (left == 0)
        WriteLogFormat(0, L"打印队列 %s %s，服务器上没有这个任务\r\n", name.c_str(), what.c_str());
    else
        WriteLogFormat(0, L"打印队列 %s %s，无法确认服务器上是否留下了它：%s\r\n", name.c_str(), what.c_str(),
                       QueueFailureReason(left).c_str());
    return created;
}

// 0.01 mm at dots per inch, rounded.
int HundredthsToDots(int64_t hundredths, int dpi)
{
    return static_cast<int>(std::llround(static_cast<double>(hundredths) * dpi / 2540.0));
}

// Hands the PDF to the job as cairo writes it, until a write fails or the
// document is dropped.
struct PdfStream {
    platform::PrintJob* job = nullptr;
    bool failed = false;
    bool dropped = false;
    int result = platform::kJobOk;  // of the write that failed
};

cairo_status_t WritePdf(void* closure, const unsigned char* data, unsigned int length)
{
    PdfStream* stream = static_cast<PdfStream*>(closure);
    if (stream->dropped)
        return CAIRO_STATUS_SUCCESS;
    if (!stream->failed)
        stream->result = stream->job->Write(data, length);
    if (stream->result != platform::kJobOk) {
        stream->failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::atomic<int> g_nPrintServerWaitMs{kPrintServerWaitMs};

int CParamPrinter::RefusePage(vantik::BTLContext* context, int copies)
{
    if (m_pCommandQueue && m_pCommandQueue->m_nFailure != platform::kJobOk) {
        std::wstring failure;
        platform::ServerWait wait;
        LookUpQueue(m_strName, *m_pCommandQueue, wait, failure);
        return Outcome(context, m_nLangSet != 0 ? kRawOpenFailed : kPrinterOpenFailed, failure.c_str());
    }
    if (m_nLangSet != 0)
        return CPrintParams::RefusePage(context, copies);
    return RefuseBitmapCopies(context, copies);
}

void CParamPrinter::BeginCommand(const std::wstring& id, std::size_t pages)
{
    m_pCommandQueue = std::make_unique<PrinterCommandQueue>();
    // A name takes no control characters; a long id is cut, the page stays.
    std::wstring shown = id.substr(0, kJobNameIdChars);
    for (wchar_t& c : shown)
        if (c < 0x20 || c == 0x7F)
            c = L'?';
    m_pCommandQueue->m_strCommand = WideToUtf8(shown);
    m_pCommandQueue->m_nPages = pages;
}

bool SetupDevMode(const platform::PrintQueue* queue, const vantik::KPaper& paper, std::string& media)
{
    if (!queue || !queue->IsOpen())
        return false;
    int width = 0;
    int length = 0;
    if (!SheetPaperSize(paper, width, length))
        return false;
    char text[64];
    std::snprintf(text, sizeof text, "Custom.%d.%dx%d.%dmm", width / 10, width % 10, length / 10, length % 10);
    media = text;
    return true;
}

int WriteRawToPrinter(const uint8_t* bytes, size_t count, const std::wstring& name, PrinterCommandQueue& queue,
                      std::wstring& failure)
{
    platform::ServerWait wait{g_nPrintServerWaitMs.load(), true, &g_bPrintAborted};
    const platform::PrintQueue* found = LookUpQueue(name, queue, wait, failure);
    if (!found)
        return kRawOpenFailed;
    platform::PrintJob job(*found, wait);
    int result = CreateJob(job, kRawDocument, {}, name, queue);
    if (Unreachable(result))
        return QueueFailure(name, queue, result, kStepOpen, kRawOpenFailed, failure);
    if (result != platform::kJobOk)
        return QueueFailure(name, queue, result, kStepCreate, kRawStartDocFailed, failure);
    // A failure below cancels the job as it goes out of scope, so that no
    // partial label reaches the printer.
    if ((result = job.StartDocument(kRawDocument, platform::kFormatRaw)) != platform::kJobOk)
        return QueueFailure(name, queue, result, kStepStart, kRawStartPageFailed, failure);
    if ((result = job.Write(bytes, count)) != platform::kJobOk)
        return QueueFailure(name, queue, result, kStepWrite, kRawWriteFailed, failure);
    if ((result = job.Finish()) != platform::kJobOk)
        return QueueFailure(name, queue, result, kStepFinish, kRawEndDocFailed, failure);
    return 0;
}

int PrintToPrinter(vantik::BTLContext* context, int useDefault, int copies, const char* data,
                   const std::wstring& name, uint32_t langSet, uint32_t autoAdaptive, uint32_t singleColor,
                   PrinterCommandQueue* commandQueue)
{
    PrinterCommandQueue ownQueue;
    PrinterCommandQueue& queue = commandQueue ? *commandQueue : ownQueue;
    if (langSet != 0) {
        std::vector<uint8_t> bytes;
        const int result = context->Encode(useDefault != 0, copies, data, &bytes);
        if (result != 0)
            return result;
        std::wstring failure;
        const int written = WriteRawToPrinter(bytes.data(), bytes.size(), name, queue, failure);
        return written == 0 ? written : Outcome(context, written, failure.c_str());
    }

    platform::ServerWait wait{g_nPrintServerWaitMs.load(), true, &g_bPrintAborted};
    std::wstring failure;
    const platform::PrintQueue* found = LookUpQueue(name, queue, wait, failure);
    if (!found)
        return Outcome(context, kPrinterOpenFailed, failure.c_str());
    std::string media;
    const bool customPaper = autoAdaptive == 0 && SetupDevMode(found, context->m_paper, media);

    // The page: the queue's resolution and printable area when it tells them;
    // on custom paper, or when it does not, the sheet itself.
    const platform::PrinterPage& page = found->DefaultPage();
    const int dpiX = page.known ? page.resolutionX : context->m_paper.m_nDpi > 0 ? context->m_paper.m_nDpi
                                                                                 : kDefaultResolution;
    const int dpiY = page.known ? page.resolutionY : dpiX;
    int64_t width = 0;
    int64_t length = 0;
    int sheetWidth = 0;
    int sheetLength = 0;
    if (page.known && !customPaper) {
        width = int64_t{page.width} - page.left - page.right;
        length = int64_t{page.length} - page.top - page.bottom;
    } else if (SheetPaperSize(context->m_paper, sheetWidth, sheetLength)) {
        width = int64_t{sheetWidth} * 10;
        length = int64_t{sheetLength} * 10;
    }
    const int pixelsX = HundredthsToDots(width, dpiX);
    const int pixelsY = HundredthsToDots(length, dpiY);
    if (pixelsX < 1 || pixelsY < 1 || pixelsX > platform::kMaxBitmapSide || pixelsY > platform::kMaxBitmapSide) {
        // The result keeps the text the cloud knows; the log says why.
        if (width < 1 || length < 1)
            WriteLogFormat(0, L"打印失败：打印队列 %s 没有可用的页面大小，标签纸也超出自定义纸张的上限（每边3276.7 mm）\r\n",
                           name.c_str());
        else
            WriteLogFormat(0, L"打印失败：打印队列 %s 的页面为%d x %d点，位图页面每边须为1至%d点\r\n", name.c_str(),
                           pixelsX, pixelsY, platform::kMaxBitmapSide);
        return Outcome(context, kPrinterOpenFailed, kTextPrinterOpen);
    }

    // No copies: nothing to print, and no empty job for the queue.
    if (copies < 1)
        return Outcome(context, kPortOk, kTextSuccess);

    if (const int refused = RefuseBitmapCopies(context, copies); refused != kPortOk)
        return refused;

    platform::JobOptions options;
    if (customPaper)
        options.emplace_back("media", media);
    platform::PrintJob job(*found, wait);
    int created = CreateJob(job, kBitmapDocument, options, name, queue);
    if (Unreachable(created))
        return QueueFailure(context, name, queue, created, kStepOpen, kPrinterOpenFailed);
    if (created != platform::kJobOk)
        return QueueFailure(context, name, queue, created, kStepCreate, kPrinterStartFailed);
    if ((created = job.StartDocument(kBitmapDocument, platform::kFormatPdf)) != platform::kJobOk)
        return QueueFailure(context, name, queue, created, kStepStart, kPrinterStartFailed);

    PdfStream stream;
    stream.job = &job;
    // Scaled to the printer's page only when it adapts the label to it.
    std::unique_ptr<vantik::PdfDocument> document =
        vantik::CreatePdfDocument(WritePdf, &stream, pixelsX, pixelsY, dpiX, dpiY, autoAdaptive != 0);
    if (!document) {
        stream.dropped = true;
        return Outcome(context, kPrinterStartFailed, kTextPrinterStart);
    }
    for (int copy = 1; copy <= copies; ++copy) {
        const int result =
            context->RenderPage(useDefault != 0, data, document->Page(), autoAdaptive != 0, singleColor != 0);
        if (result != 0 || stream.failed) {
            stream.dropped = true;
            document.reset();
            if (result == -2)  // no page bitmap: the log gives its size and the bounds
                WriteLogFormat(0, L"打印失败：无法创建%I64d x %I64d点的位图页面（每边至多%d点，至多%d MB）\r\n",
                               static_cast<long long>(context->m_paper.SheetWidthDots()),
                               static_cast<long long>(context->m_paper.SheetHeightDots()), platform::kMaxBitmapSide,
                               static_cast<int>(platform::kMaxBitmapBytes >> 20));
            if (result != 0)
                return result;
            return QueueFailure(context, name, queue, stream.result, kStepWrite, kPrinterStartFailed);
        }
        document->ShowPage();
    }
    const bool written = document->Finish() && !stream.failed;
    document.reset();
    // A job the queue did not take in full was not printed.
    if (!written) {
        if (!stream.failed)
            return Outcome(context, kPrinterStartFailed, kTextPrinterStart);
        return QueueFailure(context, name, queue, stream.result, kStepWrite, kPrinterStartFailed);
    }
    if (const int finished = job.Finish(); finished != platform::kJobOk)
        return QueueFailure(context, name, queue, finished, kStepFinish, kPrinterStartFailed);
    return Outcome(context, kPortOk, kTextSuccess);
}
