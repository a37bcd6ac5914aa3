// The log lock: owns one critical section for the life of the process.
#pragma once

#include "platform/Platform.h"

class CDbgCritialSection {
 public:
  CDbgCritialSection();
  virtual ~CDbgCritialSection();

  CDbgCritialSection(const CDbgCritialSection&) = delete;
  CDbgCritialSection& operator=(const CDbgCritialSection&) = delete;

  void Enter();
  void Leave();

 private:
  CRITICAL_SECTION m_CS;
};

// The one log lock, defined with the program's other static objects.
extern CDbgCritialSection g_DbgCS;
