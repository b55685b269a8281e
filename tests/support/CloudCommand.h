// Print commands whose pages go up to the reference cloud, which hands each
// page back as it came: the cloud logged in for a printer with a job of the
// label id "L1" announced, the data interface of this process pointed at it,
// and system printers in the printer table.
#pragma once

#include "support/RefCloud.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace testsupport {

// The account the cloud knows: "acme", password "secret".
class CommandCloud {
public:
    CommandCloud();

    // Logs in for the printer, announces the job and points the data
    // interface at the cloud.
    ::testing::AssertionResult Ready(const std::string& printer);
    // Pages uploaded so far.
    std::size_t Uploads() const;

    RefCloud m_cloud;
};

// A port object of the printer table for a queue of the print server: how
// commands name it, the queue, and LangSet (non-zero: the printer language
// as a RAW job; zero: bitmap pages).
struct SystemPrinter {
    const wchar_t* m_szName;
    const wchar_t* m_szQueue;
    uint32_t m_nLangSet;
};

// Adds to the process's printer table each printer not yet in it; false
// when a name there is not such a printer.
::testing::AssertionResult AddSystemPrinters(std::initializer_list<SystemPrinter> printers);

// The template of those commands: one line on a 50 x 30 mm ZPL label.
std::string OneLineLabel();

// A command for the printer of pages one-label pages, each an empty record,
// with a pause of interval ms after each printed page.
std::string OneLineCommand(const std::string& printer, int pages, int interval = 0);

}  // namespace testsupport
