#include "update/UpdateCard.h"

UpdateCard::UpdateCard()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
