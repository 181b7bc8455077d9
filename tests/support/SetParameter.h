#pragma once

#include "plugin/QuilloraProcessor.h"

// Moves a parameter to a value in its own units, as a host's automation does.
inline void setParameter(QuilloraProcessor& processor, const char* id, float value)
{
    auto* p = processor.arbreParametres.getParameter(id);
    p->setValueNotifyingHost(p->convertTo0to1(value));
}
