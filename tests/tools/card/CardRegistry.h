// The PCMs of this card that are open in this process, so that the card can be told from other
// PCMs by handle.
#pragma once

void RegisterCard(const void* pcm);
void UnregisterCard(const void* pcm);
bool IsCard(const void* pcm);
