#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

// One finding about a damaged or unusual file, kept apart from the load's error messages:
// the load never fails because of it. `where` names the table and the record, `problem`
// says what is wrong with the values involved in hexadecimal, for example
//   where   section [5] ".data"
//   problem sh_offset 0x1F000 + sh_size 0x4000 runs past the end of the file (0x20400)
struct CElfWarning {
    // The kind of record the warning names; Segment and Section warnings carry the
    // record's table position in index, so a viewer can show that record.
    enum class Subject { File, Header, ProgramHeaderTable, SectionHeaderTable, Segment, Section, Symbol, Dynamic };

    Subject subject = Subject::File;
    int32_t index = -1;  // the record's 0-based table position; -1 when it names none
    std::string where;
    std::string problem;

    // "where: problem", the warning as one line.
    std::string Text() const { return where.empty() ? problem : where + ": " + problem; }
};

}  // namespace kestrix
