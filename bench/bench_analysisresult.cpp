#include "analysisresult.h"
#include "medianrun.h"

#include <QSharedData>
#include <QSharedDataPointer>

#include <vector>

namespace {

// The same fields behind the toolkit's own copy-on-write pointer.
struct BaselineData : QSharedData
{
    int id = 0;
    double value = 0.0;
    double od = 0.0;
    int flags = 0;
    int error = 3;
    QString errorText;
    ClotCurve curve;
    int ch = 0;
};

class BaselineResult
{
public:
    BaselineResult()
        : d(new BaselineData)
    { }
    explicit BaselineResult(double value)
        : d(new BaselineData)
    {
        d->value = value;
    }

private:
    QSharedDataPointer<BaselineData> d;
};

const int resultCount = 1000;
const int rounds = 1000;

// Each round copies every source and assigns the copy over the target, which held the other
// source set's record: one copy, one assignment and one destruction per operation, every one
// of them changing a count.
template<typename Result>
struct CopyAssign
{
    std::vector<Result> even;
    std::vector<Result> odd;
    std::vector<Result> targets;

    CopyAssign()
        : targets(resultCount)
    {
        for (int i = 0; i < resultCount; ++i) {
            even.push_back(Result(1.0 + i));
            odd.push_back(Result(2.0 + i));
        }
    }

    void operator()()
    {
        for (int round = 0; round < rounds; ++round) {
            const std::vector<Result> &sources = round % 2 ? odd : even;
            for (int i = 0; i < resultCount; ++i) {
                const Result copy(sources[i]);
                targets[i] = copy;
            }
        }
    }
};

} // namespace

int main()
{
    CopyAssign<AnalysisResult> ours;
    CopyAssign<BaselineResult> baseline;
    compareMedians(
            "AnalysisResult copy + assign", [&ours] { ours(); },
            "QSharedDataPointer value copy + assign", [&baseline] { baseline(); },
            long(resultCount) * rounds);
    return 0;
}
