"""The members offered for a misspelt name, by the rule the ostrel host's hints use: the
closest names by Damerau-Levenshtein distance (adjacent transpositions count one, ASCII
letters compared without case), within a third of the name's length, rounded up."""


def _fold(character):
    return character.lower() if "A" <= character <= "Z" else character


def name_distance(a, b):
    a, b = [_fold(c) for c in a], [_fold(c) for c in b]
    infinity = len(a) + len(b)
    columns = len(b) + 2
    table = [[0] * columns for _ in range(len(a) + 2)]
    table[0][0] = infinity
    for i in range(len(a) + 1):
        table[i + 1][0], table[i + 1][1] = infinity, i
    for j in range(len(b) + 1):
        table[0][j + 1], table[1][j + 1] = infinity, j
    last_row = {}
    for i in range(1, len(a) + 1):
        last_match_column = 0
        for j in range(1, len(b) + 1):
            k = last_row.get(b[j - 1], 0)
            l = last_match_column  # noqa: E741
            same = a[i - 1] == b[j - 1]
            if same:
                last_match_column = j
            table[i + 1][j + 1] = min(table[i][j] + (0 if same else 1), table[i + 1][j] + 1,
                                      table[i][j + 1] + 1, table[k][l] + (i - k - 1) + 1 +
                                      (j - l - 1))
        last_row[a[i - 1]] = i
    return table[len(a) + 1][len(b) + 1]


def nearest_names(name, candidates):
    """The closest of `candidates` to `name`, in their order; none when one matches."""
    best = (len(name) + 2) // 3
    nearest = []
    for candidate in candidates:
        distance = name_distance(name, candidate)
        if distance == 0:
            return []
        if distance > best:
            continue
        if distance < best:
            nearest = []
        best = distance
        if candidate not in nearest:
            nearest.append(candidate)
    return nearest
