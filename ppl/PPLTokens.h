// Token codes of the pulse language, as the parser numbers them; characters the grammar
// uses stand for themselves.
#pragma once

namespace pplparserspc {

enum SPPLToken : int {
  tkEndOfFile = 0,
  tkUndefined = 257, // no token has this code: the parser reads it as "$undefined" (NUL bytes)
  tkEndOfLine = 258, // never produced
  tkROUND = 259,
  tkCVINTEGER = 260,
  tkCVBOOLEAN = 261,
  tkCVREAL = 262,
  tkCVTIME = 263,
  tkCVFREQUENCY = 264,
  tkCVPHASE = 265,
  tkCVSTRING = 266,
  tkCVSIGNAL = 267,
  tkIDENT = 268,
  tkLITERAL_REAL = 269,
  tkLITERAL_INT = 270,
  tkLITERAL_TIME = 271,
  tkLITERAL_BOOL = 272,
  tkLITERAL_STRING = 273,
  tkLITERAL_FREQUENCY = 274,
  tkLITERAL_PHASE = 275,
  tkPARALLEL = 276,
  tkASM = 277,
  tkIF = 278,
  tkEND = 279,
  tkELSE = 280,
  tkREPEAT = 281,
  tkHREPEAT = 282,
  tkNOT_OP = 283,
  tkLE_OP = 284,
  tkGE_OP = 285,
  tkEQ_OP = 286,
  tkNE_OP = 287,
  tkLT_OP = 288,
  tkGT_OP = 289,
  tkOR_OP = 290,
  tkAND_OP = 291,
  tkADDRESS_OP = 292,
  tkASSIGN = 293,
  tkPPLWAIT = 294,
  tkDETECT = 295,
  tkTIMEZERO = 296,
  tkREFERENCE = 297,
  tkPRINT = 298,
};

} // namespace pplparserspc
