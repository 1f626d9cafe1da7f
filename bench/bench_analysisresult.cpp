#include "analysisresult.h"
#include "benchutil.h"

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

const int resultCount = 1024;

// Call i copies a source and assigns the copy over its target, which holds the record of the
// other set of sources: one copy, one assignment and one destruction, each changing a count.
template<typename Result>
struct CopyAssign
{
    std::vector<Result> sources[2];
    std::vector<Result> targets;

    CopyAssign()
        : targets(resultCount)
    {
        for (int i = 0; i < resultCount; ++i) {
            sources[0].push_back(Result(1.0 + i));
            sources[1].push_back(Result(2.0 + i));
        }
    }

    void operator()(int i)
    {
        const int k = i % resultCount;
        const Result copy(sources[(i / resultCount) % 2][k]);
        targets[k] = copy;
    }
};

} // namespace

int main()
{
    CopyAssign<AnalysisResult> ours;
    CopyAssign<BaselineResult> baseline;
    const auto times = medianNanoseconds(
            21, 100 * resultCount, [&ours](int i) { ours(i); },
            [&baseline](int i) { baseline(i); });
    report("AnalysisResult copy + assign", "QSharedDataPointer value copy + assign", times);
    return 0;
}
