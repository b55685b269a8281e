// A print job's document of bitmap pages in PDF, handed to write(closure,
// bytes, length) as it is made; write returns CAIRO_STATUS_SUCCESS or stops
// the document. Each page is a PageTarget for BTLContext::RenderPage, then
// ShowPage ends it.
//
// Pages printed dot for dot are written here, each picture under the
// operators and numbers cairo's PDF surface gives it, so that a reader shows
// the same dots; only the picture's own compression is quicker than cairo's
// (which deflates at zlib's default level and has no setting for it), and no
// copy of the page is made to get there. Scaled pages go through cairo, whose
// PDF surface pads and filters a scaled picture in its own way.
#pragma once

#include <cairo.h>

#include <memory>

#include "printout/PageTarget.h"

namespace vantik {

class PdfDocument {
public:
    virtual ~PdfDocument() = default;
    // The page being drawn.
    virtual PageTarget& Page() = 0;
    // Ends the page; the next drawing starts a new one.
    virtual void ShowPage() = 0;
    // Ends the document; false when it could not be written whole.
    virtual bool Finish() = 0;
};

// Pages of printableWidth x printableHeight device pixels at the resolution,
// each PrintableWidth() x 72 / resolutionX points wide (and likewise high).
// scaled: pages whose picture is stretched onto the page (fit to page), which
// cairo writes. Null when the document cannot be started.
std::unique_ptr<PdfDocument> CreatePdfDocument(cairo_write_func_t write, void* closure, int printableWidth,
                                               int printableHeight, int resolutionX, int resolutionY, bool scaled);

}  // namespace vantik
