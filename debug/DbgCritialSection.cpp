// The log lock.
#include "debug/DbgCritialSection.h"

CDbgCritialSection::CDbgCritialSection() { InitializeCriticalSection(&m_CS); }

// No thread may hold or wait for the lock by now; using it afterwards is undefined.
CDbgCritialSection::~CDbgCritialSection() { DeleteCriticalSection(&m_CS); }

void CDbgCritialSection::Enter() { EnterCriticalSection(&m_CS); }

void CDbgCritialSection::Leave() { LeaveCriticalSection(&m_CS); }
