# Sourced by the tests that look at the program's screens: the manifest's accent ($manifest, set
# first) as it is, lit (+24) and as the bar's highlight (+50), and what tells each screen apart,
# as pixels.py checks in window units. Made here once, so that a screen that changes is changed
# in one place.
accent=$(lit "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["accent"].lstrip("#"))' "$manifest")" 0)
accentLit=$(lit "$accent" 24) accentGlow=$(lit "$accent" 50)
startFound="62,167=$good 642,505=$accent 44,538=$bg 712,538=$bg"
startMissing="62,167=$warn 642,505=$panel"
work="36,120,400,150~$ink:50 44,538=$edge 712,538=$edge 62,167!=$good"
done_="44,225=$accent 620,217=$edge 620,271=$edge 620,325=$edge"
fail="36,120,300,150~$bad:50 44,538=$edge 216,538=$edge 672,538=$accent"
noMessage="36,540,900,580!~$warn"
message="36,548,700,570~$warn:30"
detailsShown="600,450=$logpanel" detailsHidden="600,450=$bg"
