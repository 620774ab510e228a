// psconvert: runs the PostScript front end on the command line, with the
// options it takes (-level1 ... -level3sep, -eps, -form, -f, -l, -paper,
// -paperw, -paperh, -expand, -noshrink, -nocenter, -pagecrop, -duplex, -opw,
// -upw, -cfg, ...), then the PDF file and an optional output file ("-" for
// standard output). Prints nothing; the exit status is the front end's
// result code (0, 1, 2, 3 or 99).
//
//   psconvert [options] FILE.pdf [OUTPUT]
#include "foundation/EngineStrings.h"
#include "postscript/PostScriptFrontEnd.h"

int main(int argc, char* argv[]) {
    initEngineStrings();
    return runPostScriptFrontEnd(argc, const_cast<const char**>(argv), nullptr);
}
