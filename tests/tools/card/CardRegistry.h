// The PCMs of this card that are open in this process, so that the card can be told from other
// PCMs by handle.
#pragma once

void registerCard(const void* pcm);
void unregisterCard(const void* pcm);
bool isCard(const void* pcm);
