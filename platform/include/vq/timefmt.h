// The platform's own translation of C-library time formats into date and time pictures
// (vq/datefmt.h).
#pragma once

#include "vq/types.h"

// The picture for a strftime format: %d->dd %e->d %m->MM %y->yy %Y->yyyy %b/%h->MMM %B->MMMM
// %a->ddd %A->dddd %D->MM/dd/yy %F->yyyy-MM-dd %H->HH %k->H %I->hh %l->h %M->mm %S->ss
// %p/%P->tt %T->HH:mm:ss %r->hh:mm:ss tt %R->HH:mm; other conversions are dropped, literal
// text is quoted ("%d.%m.%Y" -> "dd'.'MM'.'yyyy"). Same result convention as
// GetDateFormatW.
VQAPI int VQTranslateTimeFormat(const char* strftimeFormat, LPWSTR out, int cchOut);
